"""The command methods against a real host: Python arguments in, Python
values out, error replies as exceptions, uncarriable texts as ValueError."""

import pytest

import quayport
from conftest import expect_silence

VERSION = "bbLean 1.17.1 pytest"


@pytest.fixture
def lean_host(make_host):
    return make_host(["Quayport.requireAuth: false"],
                     args=["--version-text", VERSION])


def test_host_queries_give_python_values(lean_host):
    lean_host.control("set os Test OS")
    lean_host.control("set style /styles/current")
    lean_host.control("desktop 1")
    main_window = int(next(line for line in lean_host.control("status")
                           if line.startswith("main window "))[12:])
    with quayport.connect(port=lean_host.port) as shell:
        assert shell.get_bb_version() == VERSION
        assert shell.get_os_info() == "Test OS"
        assert shell.get_bb_wnd() == main_window
        assert shell.get_desktop_info() == quayport.DesktopInfo(
            "Desktop 2", True, 1, 4,
            ("Desktop 1", "Desktop 2", "Desktop 3", "Desktop 4"))
        assert shell.style_path() == "/styles/current"
        assert shell.style_path("other style") == "other style"
        assert lean_host.calls("stylePath(") == [
            'stylePath(null) = "/styles/current"',
            'stylePath("other style") = "other style"']


def test_desktop_info_of_a_shell_that_is_not_lean(make_host):
    host = make_host(["Quayport.requireAuth: false"],
                     args=["--version-text", "1.20.0", "--desktops", "A,B"])
    with quayport.connect(port=host.port) as shell:
        assert shell.get_desktop_info() == quayport.DesktopInfo(
            "A", True, 0, 2, ())


def test_settings_round_trip(lean_host):
    with quayport.connect(port=lean_host.port) as shell:
        shell.write_bool("test.rc", "t.bool:", True)
        shell.write_int("test.rc", "t.int:", -42)
        shell.write_string("test.rc", "t.text:", "it's (here), 'quoted'")
        shell.write_color("test.rc", "t.colour:", 0x123456)
        assert shell.read_bool("test.rc", "t.bool:") is True
        assert shell.read_int("test.rc", "t.int:") == -42
        assert shell.read_string("test.rc", "t.text:") == \
            "it's (here), 'quoted'"
        assert shell.read_color("test.rc", "t.colour:") == 0x123456
        # Missing keys give the defaults, each in its own type.
        assert shell.read_bool("test.rc", "none:", True) is True
        assert shell.read_int("test.rc", "none:", 7) == 7
        assert shell.read_string("test.rc", "none:", "dflt") == "dflt"
        assert shell.read_color("test.rc", "none:", "#ff0000") == 0x0000FF
    text = (lean_host.dir / "test.rc").read_text()
    assert "t.colour: #563412\n" in text  # COLORREF 0x00BBGGRR as #rrggbb
    assert "t.bool: true\n" in text


def test_read_string_keeps_quotes_of_the_value(lean_host):
    (lean_host.dir / "q.rc").write_text('say: he said "hi" , ok\n')
    with quayport.connect(port=lean_host.port) as shell:
        assert shell.read_string("q.rc", "say:") == 'he said "hi" , ok'
        assert shell.read_value("q.rc", "say:") == quayport.SettingValue(
            'he said "hi" , ok', -1)


def test_read_value_walks_the_values_of_a_key(lean_host):
    (lean_host.dir / "m.rc").write_text(
        "item: first\nother: x\nitem: second\n")
    with quayport.connect(port=lean_host.port) as shell:
        first = shell.read_value("m.rc", "item:", 0)
        assert first == ("first", 1)  # Lean: the line after the one found
        second = shell.read_value("m.rc", "item:", first.position)
        assert second == ("second", 3)
        assert shell.read_value("m.rc", "item:", second.position) == ("", 3)


def test_menus_and_their_errors(lean_host):
    with quayport.connect(port=lean_host.port) as shell:
        assert shell.make_menu("Tools") == 0
        assert shell.make_named_menu("More", "more-id", False) == 1
        shell.make_menu_item(0, "Stop", "@Quayport.Listen False", True)
        shell.make_menu_item_int(0, "Size", "@Size", 5, 0, 10)
        shell.make_menu_item_string(0, "Name", "@Name", "init")
        shell.make_menu_nop(0, "----")
        shell.make_sub_menu(0, 1, "More")
        shell.show_menu(0)
        assert lean_host.menus() == [
            'M1 "Tools"',
            '  I1 item "Stop" "@Quayport.Listen False" true',
            '  I2 int "Size" "@Size" 5 0 10',
            '  I3 string "Name" "@Name" "init"',
            '  I4 nop "----"',
            '  I5 submenu "More" M2',
            'M2 "More" named "more-id" false']
        assert lean_host.calls("ShowMenu(") == ["ShowMenu(M1)"]
        shell.del_menu(1)
        cases = [
            (lambda: shell.show_menu(1), "ERROR: Invalid Menu ID"),
            (lambda: shell.make_menu_nop(7, "x"), "ERROR: Invalid Menu ID"),
            (lambda: shell.make_sub_menu(0, 1, "x"),
             "ERROR: Invalid Submenu ID"),
        ]
        for command, reply in cases:
            with pytest.raises(quayport.CommandError) as info:
                command()
            assert info.value.reply == reply
        lean_host.control("fail MakeMenu")
        with pytest.raises(quayport.CommandError,
                           match="Menu creation failed"):
            shell.make_menu("refused")
        lean_host.control("fail MakeMenuItem")
        with pytest.raises(quayport.CommandError,
                           match="Menu Item creation failed"):
            shell.make_menu_item(0, "refused", "@x")
        # The errors were taken for no later reply: the next id is right.
        assert shell.make_menu("Next") == 1
        expect_silence(shell)


def long_value(command_bytes: int) -> str:
    """A value that makes WriteString("l.rc", "k:", VALUE) this long."""
    return "v" * (command_bytes - len('WriteString("l.rc", "k:", "")'))


def test_texts_the_protocol_cannot_carry_raise_value_error(lean_host):
    with quayport.connect(port=lean_host.port) as shell:
        refused = [
            lambda: shell.write_string("l.rc", "k:", 'a "quoted" word'),
            lambda: shell.write_string("l.rc", "k:", "both ' and \""),
            lambda: shell.read_string("l.rc", "k\0:"),
            lambda: shell.write_string("l.rc", "k:", long_value(1024)),
            lambda: shell.broam("@x" + "y" * 1022),
            lambda: shell.broam("no at sign"),
            lambda: shell.write_int("l.rc", "k:", 2 ** 31),
            lambda: shell.subscribe("BB_NOSUCH"),
            lambda: shell.style_path("null"),
            lambda: shell.authorize("two\r\nlines"),
        ]
        for command in refused:
            with pytest.raises(ValueError):
                command()
        # Nothing of them was sent; the longest text that fits is.
        shell.write_string("l.rc", "k:", long_value(1023))
        assert lean_host.calls("Write") == [
            f'WriteString("l.rc", "k:", "{long_value(1023)}")']
        assert shell.read_string("l.rc", "k:") == long_value(1023)


def test_wrong_types_raise_type_error(shell):
    for command in (lambda: shell.make_menu_item("0", "t", "@c"),
                    lambda: shell.write_int("f", "k", 1.5),
                    lambda: shell.write_string("f", "k", 5)):
        with pytest.raises(TypeError):
            command()
