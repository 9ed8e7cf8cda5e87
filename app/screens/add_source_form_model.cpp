/*
 * Turns typed link or login fields into a playlist source and hands it out as JSON text.
 * Submitting checks the fields, sets busy_, builds the source and emits it; busy_ then blocks
 * edits until finishSubmit() or finishUnavailable() clears it, so an accepted submit needs one of
 * those calls. An id left in editedId_ by fill() makes buildSource() reuse it instead of drawing a
 * new one. Links are normalized only when an offer is computed or the source is built, so the
 * fields keep the text as typed.
 */
#include "screens/add_source_form_model.h"

#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"
#include "sources/source_validation.h"
#include "util/url.h"

namespace tavero {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

QString urlErrorMessage(SourceError error) {
  const AppLocalizations l10n = currentL10n();
  switch (error) {
    case SourceError::empty:
      return toQString(l10n.errorUrlEmpty());
    case SourceError::invalidUrl:
      return toQString(l10n.errorUrlInvalid());
    case SourceError::unsupportedScheme:
      return toQString(l10n.errorUrlUnsupportedScheme());
  }
  return toQString(l10n.errorUrlInvalid());
}

// An empty result means the link passes; validate() relies on that when it tests the messages with
// isEmpty().
QString linkRule(const QString& text) {
  const auto error = SourceValidation::urlError(utf8(text));
  return error ? urlErrorMessage(*error) : QString();
}

// Blank text such as "  " passes, matching buildSource(), which then stores no guide link.
QString optionalLinkRule(const QString& text) { return text.trimmed().isEmpty() ? QString() : linkRule(text); }

QString requiredRule(const QString& text, std::string_view message) {
  return SourceValidation::requiredError(utf8(text)) ? toQString(message) : QString();
}

// The host of a typed link, for a source the user left unnamed: as typed,
// not in the escaped form the parsed link keeps of a non-ASCII host.
std::string hostOf(const std::string& normalized) {
  const auto parsed = Url::parse(normalized);
  if (!parsed) return std::string();
  // A host of b%C3%BCcher.example becomes bücher.example; if decoding fails, the host is used as
  // parsed.
  return decodeUriComponent(parsed->host).value_or(parsed->host);
}

}  // namespace

AddSourceFormModel::AddSourceFormModel(QObject* parent) : QObject(parent) {}

void AddSourceFormModel::fill(const PlaylistSource& source) {
  if (busy_) return;
  kind_ = Kind::M3u;
  // Members are assigned directly because each setter would emit fieldsChanged() for a half-filled
  // form.
  url_ = epgUrl_ = server_ = username_ = password_ = QString();
  completeList_ = panelGuide_ = true;
  urlErrorText_ = epgUrlErrorText_ = serverErrorText_ = usernameErrorText_ = passwordErrorText_ = QString();
  setErrorText(QString());
  editedId_ = toQString(source.id());
  name_ = toQString(source.name());
  // A source of neither type leaves an M3u form holding only the id and name.
  if (const auto* m3u = dynamic_cast<const M3uUrlSource*>(&source)) {
    kind_ = Kind::M3u;
    url_ = toQString(m3u->url());
    epgUrl_ = m3u->epgUrl() ? toQString(*m3u->epgUrl()) : QString();
    // The switch is the inverse of the stored flag: keepBasicList() true shows completeList_ off.
    completeList_ = !m3u->keepBasicList();
    panelGuide_ = m3u->panelGuide().value_or(true);
  } else if (const auto* xtream = dynamic_cast<const XtreamSource*>(&source)) {
    kind_ = Kind::Xtream;
    server_ = toQString(xtream->serverUrl());
    username_ = toQString(xtream->username());
    password_ = toQString(xtream->password());
  }
  // Emitted even when the kind is the same, since editing and editedId notify through this signal
  // too.
  Q_EMIT kindChanged();
  Q_EMIT fieldsChanged();
  Q_EMIT validationChanged();
}

bool AddSourceFormModel::editSource(AppControllerObject* app, const QString& id) {
  if (app == nullptr || id.isEmpty()) return false;
  const std::string wanted = utf8(id);
  for (const SourcePtr& source : app->core().sources()) {
    if (source->id() != wanted) continue;
    // fill() would return silently while busy, so the refusal is reported here.
    if (busy_) return false;
    fill(*source);
    return true;
  }
  return false;
}

void AddSourceFormModel::setKind(Kind kind) {
  if (busy_ || kind_ == kind) return;
  // The other kind's fields keep their text, so switching back loses nothing.
  kind_ = kind;
  setErrorText(QString());
  Q_EMIT kindChanged();
}

// Equal values return early, so a view writing back what it just read triggers no further signal.
#define TAVERO_FIELD_SETTER(setter, member, type) \
  void AddSourceFormModel::setter(type v) {       \
    if (busy_ || member == v) return;             \
    member = v;                                   \
    Q_EMIT fieldsChanged();                       \
  }
TAVERO_FIELD_SETTER(setName, name_, const QString&)
TAVERO_FIELD_SETTER(setUrl, url_, const QString&)
TAVERO_FIELD_SETTER(setEpgUrl, epgUrl_, const QString&)
TAVERO_FIELD_SETTER(setServer, server_, const QString&)
TAVERO_FIELD_SETTER(setUsername, username_, const QString&)
TAVERO_FIELD_SETTER(setPassword, password_, const QString&)
TAVERO_FIELD_SETTER(setCompleteList, completeList_, bool)
TAVERO_FIELD_SETTER(setPanelGuide, panelGuide_, bool)
#undef TAVERO_FIELD_SETTER

void AddSourceFormModel::setPasswordHidden(bool v) {
  // Not blocked by busy_: this changes only how the password is displayed, not the submitted
  // source.
  if (passwordHidden_ == v) return;
  passwordHidden_ = v;
  Q_EMIT passwordHiddenChanged();
}

bool AddSourceFormModel::offersCompleteList() const {
  if (kind_ != Kind::M3u) return false;
  const auto parsed = Url::parse(SourceValidation::normalizeUrl(utf8(url_)));
  return parsed && SourceValidation::extendedM3uUri(*parsed).has_value();
}

bool AddSourceFormModel::offersPanelGuide() const {
  // A typed guide link rules out the panel's guide; blank text does not count as one.
  if (kind_ != Kind::M3u || !epgUrl_.trimmed().isEmpty()) return false;
  const auto parsed = Url::parse(SourceValidation::normalizeUrl(utf8(url_)));
  return parsed && SourceValidation::panelGuideUri(*parsed).has_value();
}

bool AddSourceFormModel::validate() {
  const AppLocalizations l10n = currentL10n();
  // All five are cleared because only the current kind's fields are checked below; a message left
  // from the other kind would keep the result false.
  urlErrorText_ = epgUrlErrorText_ = serverErrorText_ = usernameErrorText_ = passwordErrorText_ = QString();
  if (kind_ == Kind::M3u) {
    urlErrorText_ = linkRule(url_);
    epgUrlErrorText_ = optionalLinkRule(epgUrl_);
  } else {
    serverErrorText_ = linkRule(server_);
    usernameErrorText_ = requiredRule(username_, l10n.addSourceUsernameRequired());
    passwordErrorText_ = requiredRule(password_, l10n.addSourcePasswordRequired());
  }
  Q_EMIT validationChanged();
  return urlErrorText_.isEmpty() && epgUrlErrorText_.isEmpty() && serverErrorText_.isEmpty() &&
         usernameErrorText_.isEmpty() && passwordErrorText_.isEmpty();
}

std::shared_ptr<const PlaylistSource> AddSourceFormModel::buildSource() const {
  const std::string id = editedId_.isEmpty() ? PlaylistSource::newId() : utf8(editedId_);
  std::string name = utf8(name_.trimmed());
  if (kind_ == Kind::Xtream) {
    const std::string server = SourceValidation::normalizeUrl(utf8(server_));
    if (name.empty()) name = hostOf(server);
    return std::make_shared<XtreamSource>(id, name, server, utf8(username_.trimmed()), utf8(password_.trimmed()), "ts");
  }
  const std::string url = SourceValidation::normalizeUrl(utf8(url_));
  const std::string guideText = utf8(epgUrl_.trimmed());
  if (name.empty()) name = hostOf(url);
  std::optional<std::string> guide;
  // A blank guide field stays nullopt rather than becoming an empty link.
  if (!guideText.empty()) guide = SourceValidation::normalizeUrl(guideText);
  M3uUrlSource source(id, name, url, guide, false, std::nullopt);
  if (source.offersPanelGuide()) source = source.withPanelGuide(panelGuide_);
  const auto parsed = Url::parse(url);
  // Same test as offersCompleteList(), so the switch counts only for links where it is offered.
  if (parsed && SourceValidation::extendedM3uUri(*parsed)) {
    return std::make_shared<M3uUrlSource>(completeList_ ? source.withCompleteList() : source.keepingBasicList());
  }
  return std::make_shared<M3uUrlSource>(source);
}

bool AddSourceFormModel::submit() {
  if (busy_ || !validate()) return false;
  // Set before the signal: a directly connected slot may call finishSubmit() during the emit,
  // which is ignored unless busy_ is true.
  busy_ = true;
  Q_EMIT busyChanged();
  setErrorText(QString());
  const auto source = buildSource();
  Q_EMIT sourceSubmitted(toQString(source->toJsonText()), !editedId_.isEmpty());
  return true;
}

void AddSourceFormModel::finishSubmit(const QString& error) {
  // A repeated or late answer is dropped, so one submit cannot emit saved() twice.
  if (!busy_) return;
  // Cleared before saved() goes out, so its handler can already call fill() or the setters.
  busy_ = false;
  Q_EMIT busyChanged();
  if (error.isEmpty()) {
    Q_EMIT saved();
  } else {
    setErrorText(error);
  }
}

// The message must not be empty, as finishSubmit() reads an empty error as success.
void AddSourceFormModel::finishUnavailable() { finishSubmit(toQString(currentL10n().addSourceSaveUnavailable())); }

void AddSourceFormModel::setErrorText(const QString& text) {
  if (errorText_ == text) return;
  errorText_ = text;
  Q_EMIT errorTextChanged();
}

}  // namespace tavero
