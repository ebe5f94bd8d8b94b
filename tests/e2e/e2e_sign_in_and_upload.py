"""A collector's day: sign in, upload a stereo and a quad session, register an
unknown device, pause and resume."""

import time

import harness
import steps
from steps import VIDEO_BYTES


def sign_in(s):
    s.launch()
    steps.sign_in(s, password="wrong-password")
    error = s.find("label", "账号或密码错误", timeout=30)
    s.check(error is not None and s.exists("push button", "Sign in"),
            "sign-in: a wrong password is refused and the form stays")
    s.screenshot("wrong-password")
    steps.sign_in_ok(s)
    s.check(s.exists("push button", "演示采集员 · demo"), "sign-in: the account is shown after signing in")


def upload_stereo_and_quad(s):
    stereo = s.make_session("plain", "day_stereo", "--kit", "stereo", "--parts", "1",
                            "--video-bytes", str(VIDEO_BYTES))
    quad = s.make_session("plain", "day_quad", "--kit", "quad", "--parts", "1",
                          "--video-bytes", str(VIDEO_BYTES))
    steps.new_job(s, stereo)
    steps.job_row(s, "day_stereo")
    s.check(True, "new job: the stereo session went through source, device and label into the queue")
    steps.new_job(s, quad, level2="清洁")
    steps.job_row(s, "day_quad")
    s.check(True, "new job: the quad session went through source, device and label into the queue")
    s.screenshot("queue-two-jobs")
    for name, folder in (("day_stereo", stereo), ("day_quad", quad)):
        steps.wait_row(s, name, steps.DONE, 300)
        s.check(True, "upload: %s completed in the window" % name)
        steps.expect_same_bytes(s, steps.upload_id_for(s, name), folder, "upload %s" % name)
    s.screenshot("queue-completed")


def register_unknown_device(s):
    folder = s.make_session("plain", "day_unknown", "--kit", "stereo", "--parts", "1",
                            "--serial", "VS24D1001")
    steps.open_new_job(s, folder)
    steps.next_step(s, "2/3 Device")
    # The window offers registration by itself; the button opens it again.
    if not s.exists("dialog", "Register device"):
        s.click_named("push button", "Register device", timeout=30)
    dialog = s.find("dialog", "Register device", timeout=30)
    steps.choose(s, "Select device model", "Ego 2（Stereo）")
    serial = s.find("text", "Device serial", root=dialog)
    s.check(s.text_of(serial).strip() == "VS24D1001", "register: the serial is taken from the folder",
            s.text_of(serial))
    s.screenshot("register-device")
    s.click_named("push button", "Register")
    s.wait_for(lambda: not s.exists("dialog", "Register device"), 30, "the registration dialog to close")
    s.find(None, "Device is bound", exact=False, timeout=30)
    s.check(True, "register: the unknown device is registered and bound")
    token = s.service_token()
    device = s.http("GET", "/vantrell/api/collect/devices/lookup?serial=VS24D1001", token=token)
    s.check(device.get("collector_name") == "演示采集员",
            "register: the service binds VS24D1001 to the collector", str(device)[:200])
    steps.next_step(s, "3/3 Label")
    steps.label_and_queue(s, level2="清洁")
    steps.wait_row(s, "day_unknown", steps.DONE, 300)
    steps.expect_same_bytes(s, steps.upload_id_for(s, "day_unknown"), folder, "upload day_unknown")


def pause_and_resume(s):
    folder = s.make_session("plain", "day_pause", "--kit", "stereo", "--parts", "1",
                            "--video-bytes", str(VIDEO_BYTES))
    steps.slow_transfers(s)
    steps.new_job(s, folder)
    row = steps.wait_row(s, "day_pause", r"Uploading", 60)
    s.click(row)
    s.key("Return")
    s.click_named("push button", "Pause", timeout=30)
    s.find("push button", "Resume", timeout=60)
    s.screenshot("paused")
    # Parts already on their way may still land; after that nothing moves.
    time.sleep(6)
    before = s.uploaded_bytes()["total"]
    time.sleep(5)
    after = s.uploaded_bytes()["total"]
    s.check(before == after, "pause: no bytes reach the service while paused", "%d -> %d" % (before, after))
    steps.normal_transfers(s)
    s.click_named("push button", "Resume")
    s.find("push button", "Pause", timeout=30)
    s.check(True, "resume: the job is uploading again")
    s.click_named("push button", "Back")
    steps.wait_row(s, "day_pause", steps.DONE, 300)
    steps.expect_same_bytes(s, steps.upload_id_for(s, "day_pause"), folder, "resumed upload")
    redundant = s.uploaded_bytes().get("redundant", 0)
    s.check(redundant == 0, "resume: no part was sent twice", "redundant=%s" % redundant)


if __name__ == "__main__":
    harness.run("sign_in_and_upload", [sign_in, upload_stereo_and_quad, register_unknown_device, pause_and_resume])
