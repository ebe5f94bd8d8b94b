"""Cases for scripts/check-co-await: what it must flag and what it must leave alone."""
import importlib.machinery
import importlib.util
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-co-await"
loader = importlib.machinery.SourceFileLoader("check_co_await", str(SCRIPT))
module_def = importlib.util.spec_from_loader("check_co_await", loader)
check_co_await = importlib.util.module_from_spec(module_def)
loader.exec_module(check_co_await)

FLAGGED = [
    ('co_await signInCall(env, baseUrl, "POST", path, std::move(body));', "string literal"),
    ('co_await call(u"/api/auth/me"_s);', "string literal"),
    ("co_await api->_send(method, url, headers, SendOptions{std::move(body), {}, {}, retry});",
     "braced initialiser"),
    ("co_await callOnce(env, baseUrl, timeout, method, path, {}, body);", "braced initialiser"),
    ("co_await run(QString(name), options);", "call of QString"),
    ("co_await _send(method, _uri(path), headers);", "call of _uri"),
    ("co_await withRetry([&] { return attempt(); });", "lambda"),
    ("const auto x = co_await Client::fetch(\n    id,\n    makeOptions(id));", "call of makeOptions"),
]

CLEAN = [
    "co_await std::move(task);",
    "auto task = f(QString(name), Options{}); co_await std::move(task);",
    "co_await QCoro::sleepFor(std::chrono::milliseconds(20));",
    "co_await runJob(job.get(), _limit);",
    "co_await api->login(env, baseUrl, username, password);",
    "co_await _env->sleep(wait);",
    "co_await tail;",
    "co_await qCoro(reply.get(), &QNetworkReply::finished);",
    '// co_await f(QString("comment"));',
    '/* co_await f({}); */ co_await g(a, b[0]);',
]


class CheckCoAwait(unittest.TestCase):
    def run_on(self, code):
        with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as source:
            source.write("void f() {\n" + code + "\n}\n")
        path = Path(source.name)
        try:
            return check_co_await.check(path)
        finally:
            path.unlink()

    def test_flags_temporaries_in_awaited_arguments(self):
        for code, why in FLAGGED:
            with self.subTest(code=code):
                found = self.run_on(code)
                self.assertEqual(len(found), 1, found)
                self.assertEqual(found[0][0], 2)
                self.assertEqual(found[0][1], why)

    def test_leaves_named_arguments_alone(self):
        for code in CLEAN:
            with self.subTest(code=code):
                self.assertEqual(self.run_on(code), [])

    def test_own_sources_hold_no_violation(self):
        for path in check_co_await.own_sources():
            with self.subTest(path=str(path)):
                self.assertEqual(check_co_await.check(path), [])


if __name__ == "__main__":
    sys.exit(unittest.main())
