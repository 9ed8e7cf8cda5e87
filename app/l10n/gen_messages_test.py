#!/usr/bin/env python3
"""The message generator accepts the real data files and rejects broken ones
with a message that names the file, the key and the fault."""
import contextlib
import io
import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the source tree stays clean
import gen_messages  # noqa: E402

SCHEMA = {
    'homeNoSource': {'text': 'No playlist', 'args': []},
    'homeChannelCount': {'text': '{channels, plural, one{1 channel} other{{channels} channels}}',
                         'args': [{'name': 'channels', 'type': 'int'}]},
    'playerSignalLabel': {'text': '{bars, select, 5{Excellent} other{Weak}}',
                          'args': [{'name': 'bars', 'type': 'text'}]},
    'playerSignalBuffer': {'text': 'Buffer: {seconds, number, 0.0} s',
                           'args': [{'name': 'seconds', 'type': 'decimal'}]},
    'downloadEngineAsk': {'text': 'From {@siteHost} ({size})', 'args': [{'name': 'size', 'type': 'text'}]},
}
GERMAN = {
    'homeNoSource': 'Keine Playlist',
    'homeChannelCount': '{channels, plural, one{1 Sender} other{{channels} Sender}}',
    'playerSignalLabel': '{bars, select, 5{Ausgezeichnet} other{Schwach}}',
    'playerSignalBuffer': 'Puffer: {seconds, number, 0.0} s',
    'downloadEngineAsk': 'Von {@siteHost} ({size})',
}


class GeneratorTest(unittest.TestCase):
    def run_generator(self, files, command='tables', test_files=None):
        """Runs the generator on the data files; returns (exit code, stderr, out folder)."""
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        messages = os.path.join(tmp, 'messages')
        os.mkdir(messages)
        for name, content in files.items():
            with open(os.path.join(messages, name), 'w', encoding='utf-8') as f:
                f.write(content if isinstance(content, str) else json.dumps(content, ensure_ascii=False))
        args = [command, '--messages', messages, '--out', os.path.join(tmp, 'out'),
                '--site-url', 'https://example.org/']
        if test_files is not None:
            test_data = os.path.join(tmp, 'test_data')
            os.mkdir(test_data)
            for name, content in test_files.items():
                with open(os.path.join(test_data, name), 'w', encoding='utf-8') as f:
                    json.dump(content, f)
            args += ['--test-data', test_data]
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            code = gen_messages.main(args)
        return code, err.getvalue(), os.path.join(tmp, 'out')

    def assertRejected(self, files, *fragments):
        code, err, _ = self.run_generator(files)
        self.assertEqual(code, 1, 'accepted, expected a failure mentioning %s' % (fragments,))
        for fragment in fragments:
            self.assertIn(fragment, err)

    def test_valid_files_generate_the_tables(self):
        code, err, out = self.run_generator({'en.json': SCHEMA, 'de.json': GERMAN})
        self.assertEqual((code, err), (0, ''))
        with open(os.path.join(out, 'l10n', 'app_localizations.h'), encoding='utf-8') as f:
            header = f.read()
        self.assertIn('std::string homeChannelCount(std::int64_t channels) const;', header)
        self.assertIn('std::string playerSignalBuffer(double seconds) const;', header)
        self.assertIn('std::string_view homeNoSource() const noexcept', header)
        with open(os.path.join(out, 'l10n', 'app_localizations.cpp'), encoding='utf-8') as f:
            source = f.read()
        # The build constant is written in; German has its own table, French borrows English.
        self.assertIn('"Von example.org ({size})"', source)
        self.assertIn('{AppLanguage::de, AppLanguage::de, true, kTexts_de}', source)
        self.assertIn('{AppLanguage::fr, AppLanguage::en, false, kTexts_en}', source)
        with open(os.path.join(out, 'l10n', 'messages_qml.h'), encoding='utf-8') as f:
            qml = f.read()
        self.assertIn('Q_PROPERTY(QString homeNoSource READ homeNoSource CONSTANT)', qml)
        self.assertIn('Q_INVOKABLE QString homeChannelCount(qint64 channels) const;', qml)

    def test_the_real_data_files_pass(self):
        folder = os.path.join(HERE, 'messages')
        schema, tables, _ = gen_messages.load_all(folder)
        self.assertEqual(len(schema), 572)
        self.assertEqual(sum(1 for e in schema.values() if not e['args']), 482)

    def test_missing_key(self):
        german = dict(GERMAN)
        del german['homeNoSource']
        self.assertRejected({'en.json': SCHEMA, 'de.json': german}, 'de.json', 'missing 1 key', 'homeNoSource')

    def test_unknown_placeholder(self):
        german = dict(GERMAN, homeNoSource='Keine {playlist}')
        self.assertRejected({'en.json': SCHEMA, 'de.json': german},
                            'de.json: homeNoSource: unknown placeholder {playlist}')
        german = dict(GERMAN, homeChannelCount='{count, plural, one{1 Sender} other{{count} Sender}}')
        self.assertRejected({'en.json': SCHEMA, 'de.json': german},
                            'de.json: homeChannelCount: unknown placeholder {count}')

    def test_plural_without_other(self):
        german = dict(GERMAN, homeChannelCount='{channels, plural, one{1 Sender} few{{channels} Sender}}')
        self.assertRejected({'en.json': SCHEMA, 'de.json': german},
                            'de.json: homeChannelCount', 'without an "other" case')
        english = dict(SCHEMA, homeChannelCount=dict(SCHEMA['homeChannelCount'],
                                                     text='{channels, plural, one{1 channel}}'))
        self.assertRejected({'en.json': english}, 'en.json: homeChannelCount', 'without an "other" case')

    def test_plural_forms_must_match_the_language(self):
        russian = dict(GERMAN, homeChannelCount='{channels, plural, one{{channels} канал} other{{channels} каналов}}')
        self.assertRejected({'en.json': SCHEMA, 'ru.json': russian},
                            'ru.json: homeChannelCount: plural on "channels" must have the forms one few many other')
        russian['homeChannelCount'] = ('{channels, plural, one{{channels} канал} few{{channels} канала} '
                                       'many{{channels} каналов} other{{channels} канала}}')
        code, err, _ = self.run_generator({'en.json': SCHEMA, 'ru.json': russian})
        self.assertEqual((code, err), (0, ''))

    def test_select_cases_must_match_english(self):
        german = dict(GERMAN, playerSignalLabel='{bars, select, 4{Gut} other{Schwach}}')
        self.assertRejected({'en.json': SCHEMA, 'de.json': german}, 'select on "bars" must have the English cases')

    def test_argument_misuse_and_unused_arguments(self):
        german = dict(GERMAN, playerSignalBuffer='Puffer: {seconds} s')
        self.assertRejected({'en.json': SCHEMA, 'de.json': german}, 'argument "seconds" is a decimal')
        german = dict(GERMAN, downloadEngineAsk='Von {@siteHost}')
        self.assertRejected({'en.json': SCHEMA, 'de.json': german}, 'argument "size" is never used')
        german = dict(GERMAN, downloadEngineAsk='Von {@siteName} ({size})')
        self.assertRejected({'en.json': SCHEMA, 'de.json': german}, 'unknown build constant {@siteName}')

    def test_syntax_faults(self):
        for text, fragment in [('Keine {', 'placeholder without a name'), ('Keine }', 'unbalanced'),
                               ('{channels, plural, one{x} other{y}', 'is not closed'),
                               ('{channels, plurals, one{x} other{y}}', 'unknown format'),
                               ('{channels, plural, single{1} other{n}}', 'unknown plural form "single"')]:
            with self.subTest(text=text):
                german = dict(GERMAN, homeNoSource=text)
                self.assertRejected({'en.json': SCHEMA, 'de.json': german}, 'de.json: homeNoSource', fragment)

    def test_unknown_keys_files_and_bad_json(self):
        self.assertRejected({'en.json': SCHEMA, 'de.json': dict(GERMAN, homeExtra='x')}, 'unknown key(s): homeExtra')
        self.assertRejected({'en.json': SCHEMA, 'ja.json': GERMAN}, 'ja.json: not an interface language')
        self.assertRejected({'en.json': SCHEMA, 'de.json': '{"homeNoSource": '}, 'de.json: cannot read')

    def test_test_tables_may_be_partial_but_are_still_checked(self):
        code, err, out = self.run_generator({'en.json': SCHEMA}, 'test-tables',
                                            {'de.json': {'homeNoSource': 'Keine Playlist'}})
        self.assertEqual((code, err), (0, ''))
        with open(os.path.join(out, 'test_message_tables.cpp'), encoding='utf-8') as f:
            source = f.read()
        self.assertIn('"Keine Playlist"', source)
        code, err, _ = self.run_generator({'en.json': SCHEMA}, 'test-tables',
                                          {'de.json': {'homeNoSource': 'Keine {x}'}})
        self.assertEqual(code, 1)
        self.assertIn('unknown placeholder {x}', err)


if __name__ == '__main__':
    unittest.main()
