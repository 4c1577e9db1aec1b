"""The key check of connection_keys_doc.py: every settings call with a literal key is found, and a key the
table does not hold fails the check."""

import unittest
from unittest import mock

import connection_keys_doc as doc

SOURCE = '''
    settings.GetAsString("Workgroup");
    if (Settings().IsUnset("idp_host")) SettingsCopy().Set("timeout", "120");
    const int rows = settings_.GetAsInteger(
        "RowsToFetchPerBlock");
    auto lock = settings.Lock();
    const bool off = settings.IsUnsetNoLock("VerifySSL") || settings.GetAsStringNoLock("SSL_Insecure").empty();
    settings.GetAsBool("EnableConnectionCaching");
    settings.GetAsString(key);
    pairs.find("DSN");
    headers.SetHeader("Workgrop", value);
'''


class LiteralKeyReads(unittest.TestCase):
    def test_every_call_form_is_found_with_its_line(self):
        self.assertEqual(doc.literal_key_reads({"a.cpp": SOURCE}), [
            ("Workgroup", "a.cpp:2"),
            ("idp_host", "a.cpp:3"),
            ("timeout", "a.cpp:3"),
            ("RowsToFetchPerBlock", "a.cpp:5"),
            ("VerifySSL", "a.cpp:7"),
            ("SSL_Insecure", "a.cpp:7"),
            ("EnableConnectionCaching", "a.cpp:8"),
        ])

    def test_a_key_the_table_does_not_hold_fails_the_check_and_a_letter_case_does_not(self):
        data = doc.json.loads(doc.DATA.read_text())
        code = doc.driver_code()
        _, problems = doc.render(data)
        self.assertEqual([p for p in problems if "read by name" in p], [])
        misspelt = {**code, "src/lib/x.cpp": 'settings.GetAsString("workgroup");\nsettings.IsUnset("Wrokgroup");\n'}
        with mock.patch.object(doc, "driver_code", return_value=misspelt):
            _, problems = doc.render(data)
        self.assertEqual(problems, ["Wrokgroup: read by name at src/lib/x.cpp:2, the key table does not hold it"])


if __name__ == "__main__":
    unittest.main()
