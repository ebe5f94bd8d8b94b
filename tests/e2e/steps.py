"""What a collector does in the window, step by step, shared by the scenarios."""

import re
import time

from harness import CheckFailed, norm

DEMO_USER, DEMO_PASSWORD = "demo", "demo1234"
MIB = 1 << 20
# Larger than one 32 MiB part, small enough for a loaded CI machine.
VIDEO_BYTES = 40 * MIB


def sign_in(s, password=DEMO_PASSWORD, user=DEMO_USER):
    s.type_into(s.find("text", "Phone or username", timeout=60), user)
    s.type_into(s.find("password text", "Password"), password)
    s.click_named("push button", "Sign in")


def sign_in_ok(s):
    sign_in(s)
    s.find("page tab", "Jobs", timeout=60)


def choose(s, combo_name, item_name):
    """Opens a combo box with the pointer and clicks the item."""
    combo = s.find("combo box", combo_name)
    s.wait_for(lambda: combo.getState().contains(s.registry.STATE_ENABLED), 20,
               "combo box %r to be enabled" % combo_name)
    s.click(combo, 0.4)

    def showing_item():
        for node in s.find_all("list item", item_name, root=combo):
            x, y, w, h = s.extents(node)
            if w > 0 and h > 0 and (x, y) != (5, 5):
                return node
        return None

    item = s.wait_for(showing_item, 20, "item %r of %r" % (item_name, combo_name))
    s.click(item, 0.4, scroll=False)
    s.wait_for(lambda: norm(combo.name) == norm(item_name), 20,
               "combo box %r to show %r" % (combo_name, item_name))


def open_new_job(s, folder):
    s.click_named("page tab", "New job")
    s.find("filler", "1/3 Source")
    s.type_into(s.find("text", "Session folder"), folder)


def next_step(s, step):
    s.click_named("push button", "Next")
    return s.find("filler", step, timeout=60)


def label_and_queue(s, level1="家务", level2="厨房", level3=None):
    choose(s, "Level 1 label (required)", level1)
    choose(s, "Level 2 label (required)", level2)
    if level3:
        choose(s, "Level 3 label (optional)", level3)
    s.click_named("push button", "Add to queue")


def new_job(s, folder, device_text="Device is bound", level2="厨房"):
    """Source, device and label steps for a folder of a ready device."""
    open_new_job(s, folder)
    next_step(s, "2/3 Device")
    s.find(None, device_text, exact=False, timeout=30)
    next_step(s, "3/3 Label")
    label_and_queue(s, level2=level2)


def job_row(s, folder_name):
    """The row of the Jobs list that names the folder."""
    return s.find("list item", folder_name, exact=False, timeout=30)


def jobs_page(s):
    s.click_named("page tab", "Jobs")
    return s.find("list", "Jobs", timeout=30)


def row_text(s, row):
    return " ".join(t for t in (row.name, row.description) if t)


def wait_row(s, folder_name, pattern, timeout):
    regex = re.compile(pattern, re.I)

    def probe():
        for row in s.find_all("list item", folder_name, exact=False):
            text = row_text(s, row)
            if regex.search(text):
                return row
            if FAILED.search(text) and not regex.search("Failed"):
                raise CheckFailed("job %s failed: %s" % (folder_name, text))
        return None

    return s.wait_for(probe, timeout, "job %s to show /%s/" % (folder_name, pattern))


FAILED = re.compile(r",\s*Failed\b")


def upload_id_for(s, folder_name, timeout=60):
    """The upload the service created for a folder (its title or session names the folder)."""

    def probe():
        for upload_id in s.upload_ids():
            body = s.stored_upload(upload_id).get("create_body") or {}
            files = [f.get("filename") for f in body.get("files", [])]
            if folder_name in (body.get("session_id"), body.get("title")) or \
                    any(folder_name in (f or "") for f in files):
                return upload_id
        return None

    return s.wait_for(probe, timeout, "the service's upload of %s" % folder_name)


def expect_same_bytes(s, upload_id, folder, what):
    ok, detail = s.expect_uploaded(upload_id, folder)
    s.check(ok, "%s: every file on the service equals the source" % what, detail)


def slow_transfers(s, delay_ms=1500):
    """Every part request waits: long enough to act on an upload in flight."""
    for path in ("/storage/*", "/api/collect/uploads/*"):
        s.http("POST", "/__dev/faults", {"method": "PUT", "path": path, "delay_ms": delay_ms, "count": -1})


def normal_transfers(s):
    s.http("DELETE", "/__dev/faults")


def must(s, ok, what):
    if not ok:
        raise CheckFailed(what)


def settle(seconds=0.5):
    time.sleep(seconds)


DONE = r"Upload complete"
