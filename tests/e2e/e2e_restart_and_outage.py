"""An upload survives the program being killed and the service going away."""

import time

import harness
import steps
from steps import VIDEO_BYTES


def progress_of(s, name):
    import re
    for row in s.find_all("list item", name, exact=False):
        match = re.search(r"(\d+)% overall", steps.row_text(s, row))
        if match:
            return int(match.group(1))
    return -1


def kill_and_restart(s):
    folder = s.make_session("plain", "kill_stereo", "--kit", "stereo", "--parts", "1",
                            "--video-bytes", str(VIDEO_BYTES))
    s.launch()
    steps.sign_in_ok(s)
    steps.slow_transfers(s)
    steps.new_job(s, folder)
    # Killed once the first large file is partly on the service.
    s.wait_for(lambda: s.uploaded_bytes()["total"] > VIDEO_BYTES // 2, 180,
               "part of a large file to reach the service")
    s.screenshot("before-kill")
    s.kill_program()
    received = s.uploaded_bytes()["total"]
    steps.normal_transfers(s)
    s.launch()
    steps.sign_in_ok(s)
    steps.job_row(s, "kill_stereo")
    s.check(True, "restart: the job is still in the queue after the program was killed")
    steps.wait_row(s, "kill_stereo", steps.DONE, 300)
    s.screenshot("after-restart-complete")
    upload_ids = s.upload_ids()
    s.check(len(upload_ids) == 1, "restart: the upload continued instead of starting over",
            "uploads %s" % upload_ids)
    steps.expect_same_bytes(s, steps.upload_id_for(s, "kill_stereo"), folder, "restart")
    counts = s.uploaded_bytes()
    s.check(counts.get("redundant", 0) == 0,
            "restart: nothing the service held was sent again",
            "redundant=%s after %d bytes before the kill" % (counts.get("redundant"), received))


def steady(s, quiet=3.0, timeout=120):
    """Waits until no bytes have reached the service for a while."""
    last = [s.uploaded_bytes()["total"], time.time()]

    def probe():
        now = s.uploaded_bytes()["total"]
        if now != last[0]:
            last[:] = [now, time.time()]
            return False
        return time.time() - last[1] >= quiet

    s.wait_for(probe, timeout, "transfers to stand still")


def service_outage(s):
    folder = s.make_session("plain", "outage_quad", "--kit", "quad", "--parts", "1",
                            "--video-bytes", str(VIDEO_BYTES))
    s.http("POST", "/__dev/uploads/bytes/reset")
    steps.slow_transfers(s)
    steps.new_job(s, folder)
    s.wait_for(lambda: s.uploaded_bytes()["total"] > VIDEO_BYTES // 2, 180,
               "part of a large file to reach the service")
    # The next part hangs in flight, and the service goes away under it. (A delayed
    # request would still be handled while the service stops, and answered with
    # an error of the stopping service instead.)
    steps.normal_transfers(s)
    s.http("POST", "/__dev/faults", {"method": "PUT", "path": "/storage/*", "hang": True, "count": -1})
    steady(s)
    s.stop_service()
    log_line = "outage: the service was stopped mid-upload"
    harness.log("step: " + log_line)
    time.sleep(6)
    s.screenshot("service-down")
    s.check(s.program.poll() is None, "outage: the program keeps running while the service is down")
    s.start_service()  # same port and data; faults are gone
    steps.wait_row(s, "outage_quad", steps.DONE, 300)
    s.check(True, "outage: the job resumed by itself and completed")
    steps.expect_same_bytes(s, steps.upload_id_for(s, "outage_quad"), folder, "outage")
    s.screenshot("after-outage-complete")


if __name__ == "__main__":
    harness.run("restart_and_outage", [kill_and_restart, service_outage])
