#pragma once
// Settings of Qt's scene graph that the player chooses for itself. They are
// read from the environment when Qt first needs them, so they are set before
// the application object exists; a variable the user set keeps its value.

namespace tavero {

/// Pictures (posters, logos, backdrops) each get a texture of their own
/// instead of a place in Qt's shared texture atlas (QSG_ATLAS_SIZE_LIMIT=1).
/// On a software rasterizer, making the atlas (2048×1024 for a 720p window)
/// cost the render thread 25–30 ms the first time a picture was drawn, and
/// the GUI thread waited for it at its next synchronisation: the longest
/// stall of paging a gallery shelf fell from 69–88 ms to 40–52 ms without
/// it. Pictures are decoded at the size they are drawn, so the atlas had
/// little to batch.
void applySceneGraphDefaults();

}  // namespace tavero
