"""What a sysop sees, as the sysop's guide's table of symptoms tells it,
where no other test shows it: a console attached to a door whose pkr.cfg
mode is not I shows the status bar and none of the dialogue, while mode I
shows both."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
from door_driver import Door  # noqa: E402
from tmux_driver import Tmux  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
CONSOLE = os.path.join(os.path.dirname(BINARY), "zantivo-console")
DIRECTIONS = "Do you need to read the directions (Y/N)?"


@door_driver.needs_tools("tmux")
@fake_clock.needed()
class ConsoleModeTest(unittest.TestCase):
    def test_only_mode_i_echoes_the_dialogue_to_the_console(self):
        for mode, dialogue_shown in (("I", True), ("X", False)):
            with self.subTest(mode=mode):
                folder = door_driver.make_folder(name="Mode Caller", first="Mode",
                                                 mode=mode)
                env = fake_clock.fast()
                env.pop("ZANTIVO_LINE", None)
                env.pop("ZANTIVO_SCREEN", None)
                env.pop("ZANTIVO_CONSOLE", None)
                door = Door(BINARY, folder, env=env)
                console = None
                try:
                    door.expect(DIRECTIONS.encode(), timeout=20)
                    # Attached after the caller has the prompt: the console
                    # gets the local screen as it stands then, in one piece.
                    console = Tmux("TERM=xterm-256color %s %s" % (CONSOLE, folder), folder,
                                   name="mode" + mode)
                    screen = console.wait_for("Caller: Mode Caller")
                    dialogue = "\n".join(screen[:22])
                    if dialogue_shown:
                        console.wait_for(DIRECTIONS)
                    else:
                        self.assertNotIn(DIRECTIONS, dialogue)
                        self.assertEqual(dialogue.strip(), "")
                finally:
                    if console:
                        console.close()
                    door.hang_up()
                    door.finish()


if __name__ == "__main__":
    door_driver.main()
