#pragma once

// State and decisions of the add-source form: the picked kind, the six text
// fields, the two panel offers, validation on submit with the message-table
// texts, and building the M3U or Xtream source the fields describe. The view
// only binds to it; whoever keeps sources reacts to sourceSubmitted() and
// reports back with finishSubmit(). While a submit runs (busy) the kind, the
// fields and the switches refuse every change, as the view disables them.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <memory>

#include "app/app_controller_object.h"
#include "sources/playlist_source.h"

namespace tavero {

class AddSourceFormModel : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
  /// The form edits a saved source (its id is editedId) instead of adding one.
  Q_PROPERTY(bool editing READ editing NOTIFY kindChanged)
  Q_PROPERTY(QString editedId READ editedId NOTIFY kindChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY fieldsChanged)
  Q_PROPERTY(QString epgUrl READ epgUrl WRITE setEpgUrl NOTIFY fieldsChanged)
  Q_PROPERTY(QString server READ server WRITE setServer NOTIFY fieldsChanged)
  Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
  Q_PROPERTY(bool completeList READ completeList WRITE setCompleteList NOTIFY fieldsChanged)
  Q_PROPERTY(bool panelGuide READ panelGuide WRITE setPanelGuide NOTIFY fieldsChanged)
  Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY passwordHiddenChanged)
  Q_PROPERTY(bool offersCompleteList READ offersCompleteList NOTIFY fieldsChanged)
  Q_PROPERTY(bool offersPanelGuide READ offersPanelGuide NOTIFY fieldsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(QString urlError READ urlErrorText NOTIFY validationChanged)
  Q_PROPERTY(QString epgUrlError READ epgUrlErrorText NOTIFY validationChanged)
  Q_PROPERTY(QString serverError READ serverErrorText NOTIFY validationChanged)
  Q_PROPERTY(QString usernameError READ usernameErrorText NOTIFY validationChanged)
  Q_PROPERTY(QString passwordError READ passwordErrorText NOTIFY validationChanged)

 public:
  enum class Kind { M3u, Xtream };
  Q_ENUM(Kind)

  explicit AddSourceFormModel(QObject* parent = nullptr);

  /// Fills the fields from a saved source for editing; the built source then
  /// keeps its id. Every field starts from its initial value first, so
  /// nothing of an earlier source stays behind. Refused while busy.
  void fill(const PlaylistSource& source);
  /// fill() with the saved source of that id from the controller. False (the
  /// form left as it was) without a controller or such a source.
  Q_INVOKABLE bool editSource(tavero::AppControllerObject* app, const QString& id);

  bool editing() const { return !editedId_.isEmpty(); }
  QString editedId() const { return editedId_; }

  Kind kind() const { return kind_; }
  void setKind(Kind kind);
  QString name() const { return name_; }
  void setName(const QString& v);
  QString url() const { return url_; }
  void setUrl(const QString& v);
  QString epgUrl() const { return epgUrl_; }
  void setEpgUrl(const QString& v);
  QString server() const { return server_; }
  void setServer(const QString& v);
  QString username() const { return username_; }
  void setUsername(const QString& v);
  QString password() const { return password_; }
  void setPassword(const QString& v);
  bool completeList() const { return completeList_; }
  void setCompleteList(bool v);
  bool panelGuide() const { return panelGuide_; }
  void setPanelGuide(bool v);
  bool passwordHidden() const { return passwordHidden_; }
  void setPasswordHidden(bool v);

  bool offersCompleteList() const;
  bool offersPanelGuide() const;
  bool busy() const { return busy_; }
  QString errorText() const { return errorText_; }
  QString urlErrorText() const { return urlErrorText_; }
  QString epgUrlErrorText() const { return epgUrlErrorText_; }
  QString serverErrorText() const { return serverErrorText_; }
  QString usernameErrorText() const { return usernameErrorText_; }
  QString passwordErrorText() const { return passwordErrorText_; }

  /// Checks the fields of the current kind; each failing field gets its
  /// message. True when every field passes.
  Q_INVOKABLE bool validate();

  /// The source the fields describe (call after validate() passed).
  std::shared_ptr<const PlaylistSource> buildSource() const;

  /// Validates, then (when the fields pass and nothing is pending) turns
  /// busy, clears the error and emits sourceSubmitted. True when submitted.
  Q_INVOKABLE bool submit();

  /// Ends a submit: an empty error means the source was kept (saved() is
  /// emitted); otherwise the error is shown in the form and nothing else
  /// changes.
  Q_INVOKABLE void finishSubmit(const QString& error);
  /// Ends a submit that nothing could take (no application controller in
  /// this run) with the message table's "cannot be saved right now".
  Q_INVOKABLE void finishUnavailable();

 Q_SIGNALS:
  void kindChanged();
  void fieldsChanged();
  void passwordHiddenChanged();
  void busyChanged();
  void errorTextChanged();
  void validationChanged();
  /// The built source (its saved JSON text) and whether it replaces the
  /// edited one.
  void sourceSubmitted(const QString& sourceJson, bool editing);
  void saved();

 private:
  void setErrorText(const QString& text);

  Kind kind_ = Kind::M3u;
  QString editedId_;
  QString name_, url_, epgUrl_, server_, username_, password_;
  bool completeList_ = true;
  bool panelGuide_ = true;
  bool passwordHidden_ = true;
  bool busy_ = false;
  QString errorText_;
  QString urlErrorText_, epgUrlErrorText_, serverErrorText_, usernameErrorText_, passwordErrorText_;
};

}  // namespace tavero
