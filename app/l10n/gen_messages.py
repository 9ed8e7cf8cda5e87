#!/usr/bin/env python3
"""Validates the message data files and generates the message tables.

The data files live in one folder, one per interface language:

  en.json   every key with its English text, its arguments and translator
            notes: {"key": {"text": "...", "args": [{"name": "n", "type":
            "int"}], "notes": "..."}}. The argument types are "text",
            "int" (a whole number) and "decimal".
  xx.json   the same keys with the texts of language xx: {"key": "..."}.

Message syntax (ICU-like): literal text, {arg}, {arg, number, grouped},
{arg, number, 0.0}, {arg, plural, zero{..} one{..} two{..} few{..} many{..}
other{..}}, {arg, select, case{..} other{..}} and build constants such as
{@siteHost}. Braces are never literal; apostrophes have no special meaning.

Commands:
  tables       validate every data file, write app_localizations.{h,cpp}
               (the typed C++ API) and messages_qml.{h,cpp} (the QML object).
  test-tables  validate a folder of partial data files (tests only; missing
               keys take the English text) and write test_message_tables.{h,cpp}.

Any problem stops the build with one line per problem, naming the file and
the key.
"""
import argparse
import json
import os
import re
import sys
from urllib.parse import urlsplit

LANGUAGES = ['ar', 'de', 'en', 'es', 'fr', 'it', 'nl', 'pl', 'pt', 'ru', 'tr']
PLURAL_FORMS = ['zero', 'one', 'two', 'few', 'many', 'other']
# The plural forms each language's texts supply.
REQUIRED_FORMS = {
    'ar': {'zero', 'one', 'two', 'few', 'many', 'other'},
    'pl': {'one', 'few', 'many', 'other'},
    'ru': {'one', 'few', 'many', 'other'},
}
DEFAULT_FORMS = {'one', 'other'}
ARG_TYPES = {'text', 'int', 'decimal'}
# Which argument types each use of a placeholder accepts.
USE_TYPES = {'plain': {'text', 'int'}, 'plural': {'int'}, 'select': {'text'},
             'grouped': {'int'}, '0.0': {'decimal'}}
CONSTANTS = {'siteHost'}
CPP_KEYWORDS = {
    'alignas', 'alignof', 'and', 'asm', 'auto', 'bool', 'break', 'case', 'catch', 'char',
    'class', 'const', 'continue', 'default', 'delete', 'do', 'double', 'else', 'enum',
    'explicit', 'export', 'extern', 'false', 'float', 'for', 'friend', 'goto', 'if', 'inline',
    'int', 'long', 'mutable', 'namespace', 'new', 'not', 'operator', 'or', 'private',
    'protected', 'public', 'register', 'return', 'short', 'signed', 'sizeof', 'static',
    'struct', 'switch', 'template', 'this', 'throw', 'true', 'try', 'typedef', 'typeid',
    'typename', 'union', 'unsigned', 'using', 'virtual', 'void', 'volatile', 'while', 'xor',
    'signals', 'slots', 'emit', 'message', 'text', 'language', 'localeName', 'hasOwnTexts',
    'table', 'l10n', 'parent', 'objectName', 'destroyed', 'deleteLater'}
IDENT = re.compile(r'[a-z][A-Za-z0-9]*\Z')


class DataError(Exception):
    pass


# --- parsing ----------------------------------------------------------------

class Node:
    """A placeholder: kind is 'plain', 'const', 'number', 'plural' or 'select'."""

    def __init__(self, kind, name, style=None, cases=None):
        self.kind, self.name, self.style, self.cases = kind, name, style, cases or []


class Parser:
    PLACEHOLDER = re.compile(r'\{\s*(@?)([A-Za-z][A-Za-z0-9]*)\s*')
    KIND = re.compile(r',\s*(plural|select|number)\b\s*,?\s*')
    STYLE = re.compile(r'(grouped|0\.0)\s*\}')
    CASE = re.compile(r'\s*([^\s{}]+)\{')

    def __init__(self, text):
        self.text = text

    def parse(self):
        nodes, pos = self.sequence(0, nested=False)
        return nodes

    def fail(self, pos, what):
        raise DataError('%s at character %d' % (what, pos))

    def sequence(self, pos, nested):
        nodes = []
        text = self.text
        while pos < len(text):
            c = text[pos]
            if c == '}':
                if not nested:
                    self.fail(pos, 'unbalanced "}"')
                return nodes, pos
            if c != '{':
                pos += 1
                continue
            node, pos = self.placeholder(pos)
            nodes.append(node)
        if nested:
            self.fail(pos, 'unclosed "{"')
        return nodes, pos

    def placeholder(self, start):
        text = self.text
        m = self.PLACEHOLDER.match(text, start)
        if not m:
            self.fail(start, 'placeholder without a name')
        constant, name = m.group(1), m.group(2)
        pos = m.end()
        if pos < len(text) and text[pos] == '}':
            return Node('const' if constant else 'plain', name), pos + 1
        if constant:
            self.fail(start, 'build constant "@%s" takes no format' % name)
        k = self.KIND.match(text, pos)
        if not k:
            self.fail(pos, 'placeholder "%s" is not closed or has an unknown format' % name)
        kind, pos = k.group(1), k.end()
        if kind == 'number':
            s = self.STYLE.match(text, pos)
            if not s:
                self.fail(pos, 'number format of "%s" must be "grouped" or "0.0"' % name)
            return Node('number', name, style=s.group(1)), s.end()
        cases = []
        while True:
            c = self.CASE.match(text, pos)
            if not c:
                break
            label = c.group(1)
            if kind == 'plural' and label not in PLURAL_FORMS:
                self.fail(c.start(1), 'unknown plural form "%s" (use %s)' % (label, ', '.join(PLURAL_FORMS)))
            if label in [l for l, _ in cases]:
                self.fail(c.start(1), 'case "%s" appears twice' % label)
            body, pos = self.sequence(c.end(), nested=True)
            cases.append((label, body))
            pos += 1
        end = re.compile(r'\s*\}').match(text, pos)
        if not end:
            self.fail(pos, '%s on "%s" is not closed' % (kind, name))
        if 'other' not in [l for l, _ in cases]:
            self.fail(start, '%s on "%s" without an "other" case' % (kind, name))
        return Node(kind, name, cases=cases), end.end()


def walk(nodes):
    for n in nodes:
        yield n
        for _, body in n.cases:
            yield from walk(body)


def uses(nodes):
    """(argument name, use) pairs of every placeholder, nested ones included."""
    out = []
    for n in walk(nodes):
        if n.kind == 'plain':
            out.append((n.name, 'plain'))
        elif n.kind == 'number':
            out.append((n.name, n.style))
        elif n.kind in ('plural', 'select'):
            out.append((n.name, n.kind))
    return out


def choices(nodes):
    """{(kind, argument name): set of case labels} of the plural and select nodes."""
    out = {}
    for n in walk(nodes):
        if n.kind in ('plural', 'select'):
            out.setdefault((n.kind, n.name), set()).update(l for l, _ in n.cases)
    return out


# --- loading and validation ---------------------------------------------------

def load_json(path):
    try:
        with open(path, encoding='utf-8') as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise DataError('%s: cannot read: %s' % (os.path.basename(path), e))


def load_schema(path):
    data = load_json(path)
    if not isinstance(data, dict) or not data:
        raise DataError('en.json: expected an object of keys')
    problems = []
    for key, entry in data.items():
        if not IDENT.match(key) or key in CPP_KEYWORDS:
            problems.append('en.json: %s: not a usable key name' % key)
            continue
        if not isinstance(entry, dict) or not isinstance(entry.get('text'), str) \
                or not isinstance(entry.get('args'), list):
            problems.append('en.json: %s: needs "text" (a string) and "args" (a list)' % key)
            continue
        extra = set(entry) - {'text', 'args', 'notes'}
        if extra:
            problems.append('en.json: %s: unknown fields %s' % (key, ', '.join(sorted(extra))))
        names = []
        for a in entry['args']:
            if not isinstance(a, dict) or not IDENT.match(str(a.get('name', ''))) \
                    or a.get('type') not in ARG_TYPES or a['name'] in CPP_KEYWORDS:
                problems.append('en.json: %s: bad argument %s (needs a name and a type of %s)'
                                % (key, json.dumps(a), ', '.join(sorted(ARG_TYPES))))
            elif a['name'] in names:
                problems.append('en.json: %s: argument "%s" declared twice' % (key, a['name']))
            else:
                names.append(a['name'])
    if problems:
        raise DataError('\n'.join(problems))
    return data


def check_message(lang, key, text, schema, english_nodes):
    """Problems of one text (a list of strings); the parsed nodes or None."""
    where = '%s.json: %s' % (lang, key)
    if not isinstance(text, str):
        return ['%s: the text must be a string' % where], None
    try:
        nodes = Parser(text).parse()
    except DataError as e:
        return ['%s: %s' % (where, e)], None
    problems = []
    declared = {a['name']: a['type'] for a in schema[key]['args']}
    used = uses(nodes)
    for name, use in used:
        if name not in declared:
            problems.append('%s: unknown placeholder {%s} (arguments: %s)'
                            % (where, name, ', '.join(declared) or 'none'))
        elif declared[name] not in USE_TYPES[use]:
            problems.append('%s: argument "%s" is a %s and cannot be used as %s'
                            % (where, name, declared[name], use))
    for name in declared:
        if name not in {n for n, _ in used}:
            problems.append('%s: argument "%s" is never used' % (where, name))
    for n in walk(nodes):
        if n.kind == 'const' and n.name not in CONSTANTS:
            problems.append('%s: unknown build constant {@%s}' % (where, n.name))
    if english_nodes is not None:
        mine, theirs = choices(nodes), choices(english_nodes)
        for (kind, name), labels in mine.items():
            if kind == 'select':
                expected = theirs.get(('select', name), set())
                if labels != expected:
                    problems.append('%s: select on "%s" must have the English cases %s'
                                    % (where, name, ' '.join(sorted(expected))))
            else:
                extras = theirs.get(('plural', name), set()) - DEFAULT_FORMS
                expected = REQUIRED_FORMS.get(lang, DEFAULT_FORMS) | extras
                if labels != expected:
                    problems.append('%s: plural on "%s" must have the forms %s, has %s'
                                    % (where, name, ' '.join(f for f in PLURAL_FORMS if f in expected),
                                       ' '.join(f for f in PLURAL_FORMS if f in labels)))
    return problems, nodes


def validate_language(lang, texts, schema, english, partial):
    problems = []
    missing = [k for k in schema if k not in texts]
    extra = [k for k in texts if k not in schema]
    if missing and not partial:
        problems.append('%s.json: missing %d key(s): %s' % (lang, len(missing), ', '.join(missing[:20])
                                                            + (' …' if len(missing) > 20 else '')))
    if extra:
        problems.append('%s.json: unknown key(s): %s' % (lang, ', '.join(extra)))
    for key in schema:
        if key in texts:
            p, _ = check_message(lang, key, texts[key], schema, english.get(key))
            problems.extend(p)
    return problems


def load_all(folder, partial=False, schema=None, english=None):
    """Validates a folder; returns (schema, {lang: {key: text}}, english nodes)."""
    problems = []
    if schema is None:
        schema = load_schema(os.path.join(folder, 'en.json'))
        english = {}
        for key, entry in schema.items():
            p, nodes = check_message('en', key, entry['text'], schema, None)
            problems.extend(p)
            english[key] = nodes
        # English itself must follow the plural and select rules it sets.
        for key, entry in schema.items():
            if english[key] is not None:
                p, _ = check_message('en', key, entry['text'], schema, english[key])
                problems.extend(p)
    tables = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.json') or name == 'en.json':
            continue
        lang = name[:-5]
        if lang not in LANGUAGES:
            problems.append('%s: not an interface language (%s)' % (name, ', '.join(LANGUAGES)))
            continue
        texts = load_json(os.path.join(folder, name))
        if not isinstance(texts, dict):
            problems.append('%s: expected an object of key -> text' % name)
            continue
        problems.extend(validate_language(lang, texts, schema, english, partial))
        tables[lang] = texts
    if problems:
        raise DataError('\n'.join(problems))
    return schema, tables, english


# --- generation ---------------------------------------------------------------

def cpp_string(s):
    out = []
    for ch in s:
        if ch == '\\':
            out.append('\\\\')
        elif ch == '"':
            out.append('\\"')
        elif ch == '\n':
            out.append('\\n')
        elif ord(ch) < 0x20:
            out.append('\\x%02x""' % ord(ch))
        else:
            out.append(ch)
    return '"' + ''.join(out) + '"'


def substitute(text, constants):
    return re.sub(r'\{@([A-Za-z][A-Za-z0-9]*)\}', lambda m: constants[m.group(1)], text)


CPP_ARG = {'text': 'std::string_view', 'int': 'std::int64_t', 'decimal': 'double'}
QT_ARG = {'text': 'const QString&', 'int': 'qint64', 'decimal': 'double'}
ARG_ENUM = {'text': 'text', 'int': 'wholeNumber', 'decimal': 'decimalNumber'}
HEADER = '// Generated by app/l10n/gen_messages.py from app/l10n/messages/*.json. Do not edit.\n'


def comment(text):
    one_line = text.replace('\n', '\\n')
    return one_line if len(one_line) <= 90 else one_line[:87] + '…'


def params(args, types):
    return ', '.join('%s %s' % (types[a['type']], a['name']) for a in args)


def gen_api_header(schema):
    getters = [k for k, e in schema.items() if not e['args']]
    lines = [HEADER, '''#pragma once
// AppLocalizations: the message table of one interface language. Every text
// the user sees is a getter (texts without arguments) or a method with typed
// arguments (texts with arguments), looked up in the table's language.
//
//   AppLocalizations l10n = currentL10n();          // l10n/localization_lookup.h
//   label->setText(l10n.homeNoSource());             // std::string_view
//   std::string s = l10n.homeChannelCount(count);    // plural by the table's rules
//
// Code elsewhere may know a few messages by other names; these are the names
// here: statsFit -> statsAspectRatio, readerExpiredRetry -> accountDevicesRetry,
// downloadAction -> downloadStart, licenseDeviceIdLabel/Copy/Copied/Unstable ->
// deviceIdLabel/Copy/Copied/Unstable.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "l10n/message_format.h"
#include "l10n/message_table.h"

namespace tavero {
''']
    lines.append('/// Number of message keys: %d, of which %d take no arguments.' % (len(schema), len(getters)))
    lines.append('inline constexpr std::size_t kMessageKeyCount = %d;' % len(schema))
    lines.append('inline constexpr std::size_t kMessageGetterCount = %d;' % len(getters))
    lines.append('''
enum class MessageArgType : std::uint8_t { text, wholeNumber, decimalNumber };

struct MessageArgSpec {
  std::string_view name;
  MessageArgType type;
};

/// A message key with its arguments in order.
struct MessageKeyInfo {
  std::string_view key;
  std::span<const MessageArgSpec> args;
};

/// Every key, in table order.
std::span<const MessageKeyInfo> messageKeys();

/// The compiled table of a language (English texts while its own are missing).
const MessageTable& builtinMessageTable(AppLanguage language);

class AppLocalizations {
 public:
  /// The table must outlive this object (built-in tables live forever).
  explicit AppLocalizations(const MessageTable& table) noexcept : table_(&table) {}

  /// The table's language and its code ("de"), which plural selection and
  /// number formatting follow.
  AppLanguage language() const noexcept { return table_->language; }
  std::string_view localeName() const noexcept { return languageCode(table_->language); }
  /// False while the language shows borrowed English texts.
  bool hasOwnTexts() const noexcept { return table_->hasOwnTexts; }
  const MessageTable& table() const noexcept { return *table_; }

  /// The stored text of key `index` (messageKeys() order), placeholders unrendered.
  std::string_view text(std::size_t index) const { return table_->texts[index]; }
  /// Renders key `index` with arguments given by name.
  std::string message(std::size_t index, std::span<const MessageArg> args) const {
    return formatMessage(table_->textLanguage, table_->texts[index], args);
  }
''')
    for i, (key, e) in enumerate(schema.items()):
        lines.append('  /// %s' % comment(e['text']))
        if e['args']:
            lines.append('  std::string %s(%s) const;' % (key, params(e['args'], CPP_ARG)))
        else:
            lines.append('  std::string_view %s() const noexcept { return table_->texts[%d]; }' % (key, i))
    lines.append('''
 private:
  const MessageTable* table_;
};

}  // namespace tavero''')
    return '\n'.join(lines) + '\n'


def gen_tables_cpp(schema, tables, english_texts, constants, accessor, hide):
    """Pattern arrays per language and the accessor `accessor(AppLanguage)`."""
    keys = list(schema)
    out = []
    ns_open = 'namespace {\n' if hide else ''
    out.append(ns_open)
    out.append('constexpr std::string_view kTexts_en[%d] = {' % len(keys))
    for k in keys:
        out.append('    %s,' % cpp_string(substitute(english_texts[k], constants)))
    out.append('};')
    for lang in LANGUAGES:
        if lang == 'en' or lang not in tables:
            continue
        out.append('\nconstexpr std::string_view kTexts_%s[%d] = {' % (lang, len(keys)))
        for k in keys:
            text = tables[lang].get(k, english_texts[k])
            out.append('    %s,' % cpp_string(substitute(text, constants)))
        out.append('};')
    out.append('\nconstexpr MessageTable kTables[kAppLanguageCount] = {')
    for lang in LANGUAGES:
        own = lang == 'en' or lang in tables
        out.append('    {AppLanguage::%s, AppLanguage::%s, %s, kTexts_%s},' % (
            lang, lang if own else 'en', 'true' if own else 'false', lang if own else 'en'))
    out.append('};')
    if hide:
        out.append('\n}  // namespace')
    out.append('''
const MessageTable& %s(AppLanguage language) { return kTables[indexOf(language)]; }''' % accessor)
    return '\n'.join(out)


def gen_api_cpp(schema, tables, constants):
    english = {k: e['text'] for k, e in schema.items()}
    out = [HEADER, '#include "l10n/app_localizations.h"\n', 'namespace tavero {', 'namespace {\n']
    for key, e in schema.items():
        if e['args']:
            out.append('constexpr MessageArgSpec kArgs_%s[] = {%s};' % (
                key, ', '.join('{"%s", MessageArgType::%s}' % (a['name'], ARG_ENUM[a['type']])
                               for a in e['args'])))
    out.append('\nconstexpr MessageKeyInfo kKeys[kMessageKeyCount] = {')
    for key, e in schema.items():
        out.append('    {"%s", %s},' % (key, ('kArgs_%s' % key) if e['args'] else '{}'))
    out.append('};\n')
    out.append('}  // namespace\n')
    out.append(gen_tables_cpp(schema, tables, english, constants, 'builtinMessageTable', True))
    out.append('\nstd::span<const MessageKeyInfo> messageKeys() { return kKeys; }\n')
    for i, (key, e) in enumerate(schema.items()):
        if not e['args']:
            continue
        out.append('std::string AppLocalizations::%s(%s) const {' % (key, params(e['args'], CPP_ARG)))
        out.append('  const MessageArg args[] = {%s};' % ', '.join(
            '{"%s", %s}' % (a['name'], a['name']) for a in e['args']))
        out.append('  return message(%d, args);' % i)
        out.append('}\n')
    out.append('}  // namespace tavero')
    return '\n'.join(out) + '\n'


def gen_qml_header(schema):
    out = [HEADER, '''#pragma once
// Messages: one language's message table for QML. Views bind through the
// L10n singleton, whose "m" property changes object when the language
// changes, so every binding that reads it is evaluated again:
//
//   Text { text: L10n.m.homeNoSource }
//   Text { text: L10n.m.homeChannelCount(count) }
//
// Getters are constant properties, texts with arguments invokable methods.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "l10n/app_localizations.h"

namespace tavero {

class Messages : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Messages come from L10n.m")
  Q_PROPERTY(QString localeName READ localeName CONSTANT)''']
    for key, e in schema.items():
        if not e['args']:
            out.append('  Q_PROPERTY(QString %s READ %s CONSTANT)' % (key, key))
    out.append('''
 public:
  explicit Messages(AppLocalizations l10n, QObject* parent = nullptr)
      : QObject(parent), l10n_(l10n) {}

  const AppLocalizations& l10n() const { return l10n_; }
  QString localeName() const { return QString::fromLatin1(l10n_.localeName().data(), static_cast<qsizetype>(l10n_.localeName().size())); }
''')
    for key, e in schema.items():
        if e['args']:
            out.append('  Q_INVOKABLE QString %s(%s) const;' % (key, params(e['args'], QT_ARG)))
        else:
            out.append('  QString %s() const;' % key)
    out.append('''
 private:
  AppLocalizations l10n_;
};

}  // namespace tavero''')
    return '\n'.join(out) + '\n'


def gen_qml_cpp(schema):
    out = [HEADER, '#include "l10n/messages_qml.h"\n', '#include <QByteArray>\n', '#include "glue/qt_text.h"\n',
           'namespace tavero {', 'namespace {\n', '''std::string_view view(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
''', '}  // namespace\n']
    for key, e in schema.items():
        if not e['args']:
            out.append('QString Messages::%s() const { return toQString(l10n_.%s()); }' % (key, key))
            continue
        out.append('\nQString Messages::%s(%s) const {' % (key, params(e['args'], QT_ARG)))
        call = []
        for a in e['args']:
            if a['type'] == 'text':
                out.append('  const QByteArray %sUtf8 = %s.toUtf8();' % (a['name'], a['name']))
                call.append('view(%sUtf8)' % a['name'])
            elif a['type'] == 'int':
                call.append('static_cast<std::int64_t>(%s)' % a['name'])
            else:
                call.append(a['name'])
        out.append('  return toQString(l10n_.%s(%s));' % (key, ', '.join(call)))
        out.append('}')
    out.append('\n}  // namespace tavero')
    return '\n'.join(out) + '\n'


def gen_test_header(accessor):
    return HEADER + '''#pragma once
// Message tables built from test-only data files: their keys override the
// English texts of the product tables. For tests that need another
// language's texts before its data file exists.

#include "l10n/app_localizations.h"

namespace tavero {

const MessageTable& %s(AppLanguage language);

}  // namespace tavero
''' % accessor


def write_if_changed(path, content):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == content:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(content)
    os.replace(tmp, path)


def site_host(url):
    host = urlsplit(url).hostname if url else None
    if not host or not re.fullmatch(r'[A-Za-z0-9.-]+', host):
        raise DataError('the site URL build setting ("%s") has no usable host name' % url)
    return host


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('command', choices=['tables', 'test-tables'])
    ap.add_argument('--messages', required=True, help='folder of the product data files')
    ap.add_argument('--out', required=True, help='folder for the generated sources')
    ap.add_argument('--site-url', required=True, help='the product site URL (build setting)')
    ap.add_argument('--test-data', help='folder of partial data files (test-tables)')
    ap.add_argument('--accessor', default='testMessageTable', help='function name (test-tables)')
    opt = ap.parse_args(argv)
    try:
        constants = {'siteHost': site_host(opt.site_url)}
        schema, tables, english = load_all(opt.messages)
        if opt.command == 'tables':
            write_if_changed(os.path.join(opt.out, 'l10n', 'app_localizations.h'), gen_api_header(schema))
            write_if_changed(os.path.join(opt.out, 'l10n', 'app_localizations.cpp'),
                             gen_api_cpp(schema, tables, constants))
            write_if_changed(os.path.join(opt.out, 'l10n', 'messages_qml.h'), gen_qml_header(schema))
            write_if_changed(os.path.join(opt.out, 'l10n', 'messages_qml.cpp'), gen_qml_cpp(schema))
        else:
            if not opt.test_data:
                raise DataError('test-tables needs --test-data')
            _, partial, _ = load_all(opt.test_data, partial=True, schema=schema, english=english)
            englishTexts = {k: e['text'] for k, e in schema.items()}
            merged = dict(tables)
            for lang, texts in partial.items():
                merged[lang] = dict(tables.get(lang, {}), **texts)
            write_if_changed(os.path.join(opt.out, 'test_message_tables.h'), gen_test_header(opt.accessor))
            body = [HEADER, '#include "test_message_tables.h"\n', 'namespace tavero {']
            body.append(gen_tables_cpp(schema, merged, englishTexts, constants, opt.accessor, True))
            body.append('\n}  // namespace tavero')
            write_if_changed(os.path.join(opt.out, 'test_message_tables.cpp'), '\n'.join(body) + '\n')
    except DataError as e:
        for line in str(e).split('\n'):
            print('gen_messages: error: %s' % line, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
