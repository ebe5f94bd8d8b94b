"""An encrypted quad session: preview it (every tile plays, seek, enlarge, leave),
export it and compare with the command line's export, quit with the player open."""

import os
import re
import subprocess
import time

import harness
import steps

TILES = ("CAM0", "CAM1", "CAM2", "CAM3")


def encrypted_session(s):
    key = s.http("GET", "/__dev/device-keys?serial=VQ24B0042")
    s.key_file = os.path.join(s.work, "VQ24B0042.device-key.pem")
    with open(s.key_file, "w") as f:
        f.write(key)
    # One long segment per camera: the frames keep moving while the test looks.
    s.encrypted = s.make_session("encrypted", "enc_quad", "--kit", "quad", "--parts", "1",
                                 "--video", "real", "--duration-s", "240", "--private-key", s.key_file)


def open_preview(s):
    steps.open_new_job(s, s.encrypted)
    steps.next_step(s, "2/3 Device")
    s.click_named("push button", "Preview videos", timeout=30)
    s.wait_for(lambda: len(tiles(s)) == 4, 90, "four tiles")
    s.wait_for(lambda: s.exists("push button", "Pause"), 90, "playback to start")


def tiles(s):
    """The tile buttons that show, by channel, from one walk of the tree."""
    found = {}
    for node in s.find_all("push button", ", Expand", exact=False):
        name = (node.name or "").split(",")[0].strip()
        if name in TILES:
            found[name] = node
    return found


def tile_rects(s):
    rects = {}
    for tile, node in s.wait_for(lambda: len(tiles(s)) == 4 and tiles(s), 60, "four tiles").items():
        x, y, w, h = s.extents(node)
        # Inside the frame, below the channel badge.
        rects[tile] = (x + 4, y + 32, w - 8, h - 40)
    return rects


def expect_moving(s, rects, what):
    first = s.screenshot(what + "-a")
    time.sleep(1.2)
    second = s.screenshot(what + "-b")
    for tile, rect in rects.items():
        changed = first.changed_fraction(second, rect)
        detail = second.distinct_colours(rect)
        s.check(changed > 0.01 and detail > 4,
                "%s: %s shows moving frames" % (what, tile),
                "%.1f%% of pixels changed, %d colours" % (changed * 100, detail))


def position_seconds(s):
    for node in s.find_all("label"):
        match = re.match(r"^(\d+):(\d\d) / (\d+):(\d\d)$", (node.name or "").strip())
        if match:
            return int(match.group(1)) * 60 + int(match.group(2))
    return None


def drag_slider(s, slider, fraction):
    """Drags the slider's handle (found from its value) to a fraction of its length."""
    value = slider.queryValue()
    now = (value.currentValue - value.minimumValue) / max(1, value.maximumValue - value.minimumValue)
    x, y, w, h = s.extents(slider)
    handle = 15  # the style's handle length
    start = x + handle // 2 + int((w - handle) * now)
    s.drag(start, y + h // 2, x + handle // 2 + int((w - handle) * fraction), y + h // 2)


def preview(s):
    encrypted_session(s)
    s.launch()
    steps.sign_in_ok(s)
    open_preview(s)
    s.check(True, "preview: the encrypted session opens with four tiles")
    time.sleep(1)
    expect_moving(s, tile_rects(s), "preview")

    slider = s.find("slider", "Playback position")
    before = position_seconds(s)
    drag_slider(s, slider, 0.5)
    s.wait_for(lambda: (position_seconds(s) or 0) >= 100, 30, "the position to move to the middle")
    s.check(True, "preview: dragging the position handle seeks", "from %s" % before)
    expect_moving(s, tile_rects(s), "after-seek")

    small = s.extents(s.find("push button", "CAM2, Expand"))
    s.click_named("push button", "CAM2, Expand")
    s.wait_for(lambda: s.extents(s.find_all("push button", "CAM2", exact=False)[0])[2] > small[2] * 2,
               30, "CAM2 to fill the player")
    big = s.find_all("push button", "CAM2", exact=False)[0]
    bx, by, bw, bh = s.extents(big)
    s.check(bw > small[2] * 2, "preview: a tile enlarges", "%d -> %d px wide" % (small[2], bw))
    expect_moving(s, {"CAM2": (bx + 4, by + 32, bw - 8, bh - 40)}, "enlarged")
    s.click_named("push button", "All channels")
    s.wait_for(lambda: len(tiles(s)) == 4, 30, "all four tiles again")
    s.check(True, "preview: all channels are shown again")

    # The player's own Back, not the one of the page beneath it.
    player = s.top_container(s.find("slider", "Playback position"))
    s.click(s.find("push button", "Back", root=player))
    s.wait_for(lambda: not s.exists("slider", "Playback position"), 30, "the player to close")
    s.find("filler", "2/3 Device", timeout=30)
    s.check(True, "preview: leaving the player returns to the new job")


def tree_digests(root):
    out = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = harness.sha256_file(path)
    return out


def export(s):
    target = os.path.join(s.profile, "home", "exports")
    os.makedirs(target)
    s.click_named("push button", "Export decrypted", timeout=30)
    s.find("dialog", "Choose export folder", exact=False, timeout=30)
    time.sleep(0.5)
    # The dialog's file name field has the focus.
    s.key("ctrl+a")
    s.xdotool("type", "--delay", "20", target)
    time.sleep(0.3)
    s.key("Return")
    s.wait_for(lambda: not s.exists("dialog", "Choose export folder", exact=False), 30, "the folder dialog to close")
    done = s.find(None, "Exported to", exact=False, timeout=180)
    shown = (done.name or "").split(":", 1)[-1].strip()
    s.check(os.path.isdir(shown), "export: the window names the exported folder", shown)
    s.screenshot("exported")

    cli_out = os.path.join(s.work, "cli-export")
    result = subprocess.run(
        [os.path.join(s.bin_dir, "vantrell"), "export", s.encrypted, cli_out, "--private-key", s.key_file,
         "--progress", "none"], capture_output=True, text=True, env=s.env)
    s.require(result.returncode == 0, "export: the command line exports the same folder", result.stderr)
    cli_folder = result.stdout.strip().splitlines()[-1]
    ours, theirs = tree_digests(shown), tree_digests(cli_folder)
    differ = sorted(k for k in set(ours) | set(theirs) if ours.get(k) != theirs.get(k))
    s.check(bool(ours) and not differ,
            "export: the window's export equals the command line's (%d files)" % len(ours),
            "differ: %s" % differ[:5])


def quit_with_player_open(s):
    s.click_named("push button", "Preview videos", timeout=30)
    s.find("push button", "CAM0, Expand", timeout=90)
    time.sleep(2)
    s.screenshot("player-before-quit")
    s.close_window()
    status = s.wait_exit(60)
    s.check(status == 0, "quit: closing the window with the player open exits with 0", "status %s" % status)


if __name__ == "__main__":
    harness.run("encrypted_preview_and_export", [preview, export, quit_with_player_open])
