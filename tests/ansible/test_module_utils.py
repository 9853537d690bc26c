#!/usr/bin/env python3
"""The collection's module_utils without Ansible running: what a backup could not read."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "ansible_collections", "kz", "orba", "plugins", "module_utils"))
try:
    import kz_orba_cli  # noqa: E402
except ImportError as e:  # ansible-core missing: the module_utils import it
    print("skipped: %s" % e)
    sys.exit(77)


class UnreadSettings(unittest.TestCase):
    CASES = [
        ("every value read", "aspect = 16:9 TV\nhue = 50\n", []),
        ("two unread", "aspect = Full\n# hue: \"7xyz\" is not a whole number\nbrightness = 3\n"
         "# output_resolution: no entry names \"99\"\n",
         [("hue", "\"7xyz\" is not a whole number"), ("output_resolution", "no entry names \"99\"")]),
        ("a read cut short is no setting", "hue = 1\n# incomplete after 1 settings: lost\n", []),
        ("a person's comment", "# the lecture rooms\n# TODO: check\naspect = Full\n", []),
        ("the fleet's heading", "# room-101 = tcp://10.0.4.11:4001\nhue = 2\n", []),
    ]

    def test_unread_settings(self):
        for name, text, unread in self.CASES:
            with self.subTest(name):
                self.assertEqual(kz_orba_cli.unread_settings(text), unread)

    def test_a_persons_notes_are_not_settings(self):
        text = "# note: the lamp is new\n# hue: \"7xyz\" unread\naspect = Full\n"
        self.assertEqual(kz_orba_cli.unread_settings(text, {"hue", "aspect"}),
                         [("hue", "\"7xyz\" unread")])

    def test_a_filename_with_a_folder_is_refused(self):
        for name in ("sub/room.profile", "..", "/etc/passwd"):
            with self.subTest(name):
                with self.assertRaises(kz_orba_cli.CliError) as refused:
                    kz_orba_cli.backup_file(None, None, {"filename": name}, "room")
                self.assertIn("without a folder", refused.exception.msg)


if __name__ == "__main__":
    unittest.main()
