"""Settings: the language and the theme change the whole window at once and are kept."""

import time

import harness
import steps


def brightness(shot, rect):
    data = shot.region(*rect)
    if not data:
        return 0
    step = 3 * 11
    total = count = 0
    for i in range(0, len(data) - 2, step):
        total += data[i] + data[i + 1] + data[i + 2]
        count += 3
    return total / count


def content_rect(s):
    # The page area between the title bar and the tab bar, where the theme's background shows.
    x, y, w, h = s.extents(s.window)
    return (x + 10, y + 80, w - 20, h - 160)


def language_and_theme(s):
    s.launch()
    steps.sign_in_ok(s)
    s.click_named("page tab", "Settings")
    dark = s.screenshot("settings-dark")
    steps.choose(s, "Dark", "Light")
    time.sleep(0.5)
    light = s.screenshot("settings-light")
    rect = content_rect(s)
    s.check(brightness(light, rect) > brightness(dark, rect) + 60,
            "theme: choosing Light brightens the window",
            "%.0f -> %.0f" % (brightness(dark, rect), brightness(light, rect)))

    steps.choose(s, "English", "中文")
    s.find("page tab", "设置", timeout=30)
    s.check(s.exists("page tab", "作业") or s.exists("page tab", "任务"),
            "language: choosing 中文 renames the tabs at once",
            ", ".join(t.name for t in s.find_all("page tab")))
    s.screenshot("settings-zh-light")

    # Both choices survive a restart.
    s.close_window()
    s.check(s.wait_exit(60) == 0, "quit: closing the window exits with 0")
    s.launch()
    s.type_into(s.find("text", "手机号或用户名", timeout=60), steps.DEMO_USER)
    s.type_into(s.find("password text", "密码"), steps.DEMO_PASSWORD)
    s.click_named("push button", "登录")
    s.find("page tab", "设置", timeout=60)
    s.check(True, "language: 中文 is kept after a restart")
    again = s.screenshot("restart-zh-light")
    s.check(brightness(again, content_rect(s)) > brightness(dark, rect) + 60,
            "theme: Light is kept after a restart")

    s.click_named("page tab", "设置")
    steps.choose(s, "中文", "English")
    s.find("page tab", "Settings", timeout=30)
    s.check(True, "language: choosing English renames the tabs back")
    steps.choose(s, "Light", "Dark")
    time.sleep(0.5)
    back = s.screenshot("settings-en-dark")
    s.check(brightness(back, rect) < brightness(light, rect) - 60, "theme: choosing Dark darkens the window")


if __name__ == "__main__":
    harness.run("language_and_theme", [language_and_theme])
