// The decrypted export: output content and names, the error table, destination
// checks, progress and the parallel file workers.
#include "capture_builder.h"
#include "decryption/decrypt_file.h"
#include "decryption/local_decryption.h"
#include "gcm_test_support.h"
#include "rsa_test_keys.h"
#include "support/folder_tree.h"
#include "support/run_task.h"
#include "support/sessiongen.h"
#include "util/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;

// One RSA key pair serves the whole suite, while each test gets its own temporary directory. Most
// tests build a capture below tmp and drive a real export through runExport. The failure tables go
// through exportError, which turns the outcome into a string, so a success and each expected error
// are checked with the same comparison.
class LocalDecryption : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Generating a 2048-bit key is slow, so it happens once per suite. The PEM is derived from
    // that key, hence the order. Tests share both objects and must leave them unchanged.
    s_key = new RsaTestKey(generateRsaKey(2048));
    s_pem = new QString(pkcs8Pem(*s_key));
  }
  static void TearDownTestSuite() {
    delete s_key;
    delete s_pem;
  }

  QString at(const QString& relative) const { return tmp.filePath(relative); }

  QString runExport(const QString& source, const QString& destination, QList<double>* progress = nullptr,
                    const QString& pem = {}) {
    // The thread check runs even when the caller passes no list. Because calls are expected on the
    // application's thread, the plain list can be appended to without a lock, although the file
    // workers run elsewhere.
    ExportProgress onProgress = [progress](double value) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      if (progress) progress->append(value);
    };
    // An empty pem selects the suite's key, so an empty PEM cannot be passed to the export through
    // this helper. The three local copies exist because the export takes its strings by move and
    // the caller's must stay intact.
    QString key = pem.isEmpty() ? *s_pem : pem;
    QString target = destination;
    QString folder = source;
    auto task =
        decryptCaptureDirectory(std::move(onProgress), std::move(target), std::move(key), std::move(folder));
    return runTask(std::move(task), std::chrono::seconds(60));
  }

  // The export's FormatError text; "<fs>" for a file-system error, "" on success.
  std::string exportError(const QString& source, const QString& destination, const QString& pem = {}) {
    // Just these two exception types count as results. Another type passes through and fails the
    // calling test, so an unexpected kind of error cannot be mistaken for a table entry.
    try {
      runExport(source, destination, nullptr, pem);
    } catch (const FormatError& e) {
      return e.message().toStdString();
    } catch (const std::filesystem::filesystem_error&) {
      return "<fs>";
    }
    return {};
  }

  static inline RsaTestKey* s_key = nullptr;
  static inline QString* s_pem = nullptr;
  QTemporaryDir tmp;
};

TEST_F(LocalDecryption, ExportOfAGeneratedSessionEqualsItsPlaintext) {
  // The first eight entries, up to the seed 7, are reused for the plain session so both hold the
  // same videos. The later entries add hidden files to the encrypted session alone, and the plain
  // call gives its folder name separately.
  const QStringList options{u"--kit"_s,         u"quad"_s,    u"--parts"_s,       u"1"_s,
                            u"--video-bytes"_s, u"2500000"_s, u"--seed"_s,        u"7"_s,
                            u"--hidden"_s,      u"yes"_s,     u"--folder-name"_s, u"session"_s};
  const EncryptedSession encrypted = makeEncryptedSession(at(u"enc"_s), options);
  const QString plain = makePlainSession(
      at(u"plain"_s), QStringList(options).mid(0, 8) + QStringList{u"--folder-name"_s, u"session"_s});
  const QString destination = at(u"out/nested"_s);  // missing: the export creates it

  QList<double> progress;
  const QString output = runExport(encrypted.folder, destination, &progress, encrypted.privateKeyPem);

  // The output path is expected in canonical form, so the destination is resolved before
  // comparing. Otherwise a temporary directory reached through a link would fail here.
  EXPECT_EQ(QFileInfo(output).absolutePath(), QFileInfo(destination).canonicalFilePath());
  EXPECT_TRUE(QFileInfo(output).fileName().startsWith(u"session_decrypted_"_s)) << output.toStdString();
  EXPECT_EQ(entriesOf(destination), QStringList{QFileInfo(output).fileName()});  // no temporary folder left

  // The expected listing is derived from the source: hidden files and batch.key drop out, and
  // "x.enc" loses four characters to become "x.mp4". Decrypted videos are compared with the plain
  // session, since the source holds just their ciphertext.
  QStringList expected;
  for (const QString& name : filesBelow(encrypted.folder)) {
    if (name.startsWith(u'.') || name == u"batch.key"_s) continue;
    if (name.endsWith(u".enc"_s)) {
      const QString mp4 = name.chopped(4) + u".mp4"_s;
      expected << mp4;
      EXPECT_EQ(readFile(QDir(output).filePath(mp4)), readFile(QDir(plain).filePath(mp4)))
          << mp4.toStdString();
    } else {
      // Files that are not encrypted must arrive byte for byte, so the source itself is the
      // reference here.
      expected << name;
      EXPECT_EQ(readFile(QDir(output).filePath(name)), readFile(QDir(encrypted.folder).filePath(name)))
          << name.toStdString();
    }
  }
  // Renaming can change the order: "a.enc" sorts before "a.json", but "a.mp4" sorts after it.
  expected.sort();
  EXPECT_EQ(filesBelow(output), expected);
  // Guards against a generator that produces no videos, which would let the loop above pass
  // without comparing any.
  EXPECT_EQ(expected.filter(u".mp4"_s).size(), 4);

  // 0.0 after the checks, then byte fractions in steps of at least 0.5 %, 1.0 at the end.
  ASSERT_GE(progress.size(), 3);
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_EQ(progress.back(), 1.0);
  for (qsizetype i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], progress[i - 1]) << i;
    // Two steps are exempt from the minimum: the one from 0.0 to the first byte fraction, and the
    // final one to 1.0, which covers whatever remains. The 1e-9 absorbs floating-point rounding.
    if (i >= 2 && progress[i] < 1.0) {
      EXPECT_GE(progress[i] - progress[i - 1], 0.005 - 1e-9) << i;
    }
  }
}

TEST_F(LocalDecryption, BlockLayoutEdgesAndListingRules) {
  CaptureBuilder capture(at(u"capture"_s), *s_key);
  // An exact multiple of the 1,048,576-byte plaintext block leaves no partial block at the end, so
  // the reader must stop cleanly after the second one.
  const QByteArray twoBlocks = randomBytes(2 * 1'048'576);
  capture.addEncrypted(u"one.enc"_s, "x");
  // The upper-case suffix must be recognised as encrypted too; the output still ends in lower-case
  // ".mp4".
  capture.addEncrypted(u"Two.ENC"_s, twoBlocks);
  capture.addFile(u"sub/deeper/notes.txt"_s, "notes");
  capture.addFile(u"empty.bin"_s, {});
  capture.addFile(u".DS_Store"_s, "hidden");
  // Visited, this file would fail the export as an unregistered .enc, so a successful run shows
  // that hidden folders are skipped whole.
  capture.addFile(u".cache/x.enc"_s, "never looked at");
  capture.writeBatchKey();
  // Each encrypted block carries a 16-byte tag. One byte becomes 1 + 16 = 17, and two full blocks
  // become 2 * (1,048,576 + 16) = 2,097,184.
  ASSERT_EQ(QFileInfo(at(u"capture/one.enc"_s)).size(), 17);
  ASSERT_EQ(QFileInfo(at(u"capture/Two.ENC"_s)).size(), 2'097'184);
  ASSERT_TRUE(QFile::link(at(u"capture/one.enc"_s), at(u"capture/.link"_s)));  // hidden: not examined

  const QString output = runExport(capture.folder(), at(u"dest"_s));
  // The exact list also shows that batch.key and the hidden entries are not carried into the
  // output.
  EXPECT_EQ(filesBelow(output),
            (QStringList{u"Two.mp4"_s, u"empty.bin"_s, u"one.mp4"_s, u"sub/deeper/notes.txt"_s}));
  EXPECT_EQ(readFile(QDir(output).filePath(u"one.mp4"_s)), "x");
  EXPECT_EQ(readFile(QDir(output).filePath(u"Two.mp4"_s)), twoBlocks);
  EXPECT_EQ(readFile(QDir(output).filePath(u"sub/deeper/notes.txt"_s)), "notes");
}

TEST_F(LocalDecryption, EachErrorOfTheTableLeavesNoOutput) {
  // With 500 bytes beyond a full block, each file made from this spans two encrypted blocks, which
  // the flipped-bit case relies on.
  const QByteArray block = randomBytes(1'048'576 + 500);
  // An empty pem means the suite's key; the wrong-device case alone sets another one.
  struct Case {
    const char* what;
    std::function<void(CaptureBuilder&)> build;
    std::string message;
    QString pem;
  };
  const RsaTestKey otherKey = generateRsaKey(2048);
  const QList<Case> cases{
      {"no batch.key", [](CaptureBuilder& c) { c.addFile(u"a.txt"_s, "a"); }, "缺少有效的 batch.key", {}},
      {"batch.key is a link",
       [this](CaptureBuilder& c) {
         c.addEncrypted(u"a.enc"_s, "a");
         c.writeBatchKey();
         // The key file stays valid and readable through the link, so it is being a link, not its
         // content, that gets it refused.
         QFile::rename(QDir(c.folder()).filePath(u"batch.key"_s), at(u"elsewhere.key"_s));
         QFile::link(at(u"elsewhere.key"_s), QDir(c.folder()).filePath(u"batch.key"_s));
       },
       "缺少有效的 batch.key",
       {}},
      {"batch.key without records",
       [](CaptureBuilder& c) { c.writeBatchKey(); },
       "batch.key 没有文件记录",
       {}},
      {"a link inside",
       [](CaptureBuilder& c) {
         c.addEncrypted(u"a.enc"_s, "a");
         c.writeBatchKey();
         QDir(c.folder()).mkpath(u"sub"_s);
         // The link points at a registered file inside the capture and sits in a sub-folder, so
         // the check has to descend and refuse even a link that never leaves the source.
         QFile::link(QDir(c.folder()).filePath(u"a.enc"_s), QDir(c.folder()).filePath(u"sub/link.enc"_s));
       },
       "采集目录不能包含符号链接",
       {}},
      {"CSMETA data",
       [](CaptureBuilder& c) {
         c.addEncrypted(u"a.enc"_s, "a");
         // The mixed-case suffix shows that this check ignores case.
         c.addFile(u"sidecar.CMeta"_s, "m");
         c.writeBatchKey();
       },
       "暂不支持 CSMETA 配套数据解密",
       {}},
      {"unregistered .enc",
       [](CaptureBuilder& c) {
         c.addEncrypted(u"a.enc"_s, "a");
         // Unlike addEncrypted, addFile puts the file on disk without a record in batch.key.
         c.addFile(u"b.enc"_s, "b");
         c.writeBatchKey();
       },
       "存在 batch.key 未登记的加密文件",
       {}},
      {".enc in a sub-folder",
       [](CaptureBuilder& c) {
         c.addEncrypted(u"a.enc"_s, "a");
         // The bare name matches the registered a.enc, but a record stands for the file at the top
         // level, so the path has to be compared and not the last component.
         c.addFile(u"sub/a.enc"_s, "b");
         c.writeBatchKey();
       },
       "存在 batch.key 未登记的加密文件",
       {}},
      {"A.enc and a.mp4",
       [](CaptureBuilder& c) {
         // A.enc would become A.mp4, which differs from a.mp4 in case alone. That counts as a
         // conflict even on a file system that could hold both.
         c.addEncrypted(u"A.enc"_s, "a");
         c.addFile(u"a.mp4"_s, "plain");
         c.writeBatchKey();
       },
       "解密后文件名冲突",
       {}},
      {"registered file missing",
       [](CaptureBuilder& c) {
         c.addEncrypted(u"a.enc"_s, "a");
         c.registerOnly(u"ch1.enc"_s);
         c.writeBatchKey();
       },
       "缺少加密文件：ch1.enc",
       {}},
      {"another device's key",
       [](CaptureBuilder& c) {
         c.addEncrypted(u"a.enc"_s, "a");
         c.writeBatchKey();
       },
       "任务密钥解封失败，请核对设备及密钥", pkcs8Pem(otherKey)},
      {"16-byte block file",
       [](CaptureBuilder& c) {
         // Sixteen bytes are a tag with no ciphertext; the shortest valid file has 17.
         c.addRawEncrypted(u"bad.enc"_s, QByteArray(16, 'x'));
         c.writeBatchKey();
       },
       "加密文件长度无效：bad.enc",
       {}},
      {"a last block of 10 bytes",
       [](CaptureBuilder& c) {
         // After one full block of 1,048,592 bytes, 10 remain, too few even for a tag.
         c.addRawEncrypted(u"bad.enc"_s, QByteArray(1'048'592 + 10, 'x'));
         c.writeBatchKey();
       },
       "加密文件长度无效：bad.enc",
       {}},
      {"one flipped bit in the second block",
       [&block](CaptureBuilder& c) {
         // Twelve intact files surround the damaged one, so workers can have finished or partial
         // output when the failure appears. All of it has to vanish as well.
         for (int i = 0; i < 6; ++i) {
           c.addEncrypted(u"good%1.enc"_s.arg(i), block);
           c.addFile(u"plain%1.txt"_s.arg(i), block);
         }
         c.addEncrypted(u"x.enc"_s, block);
         c.writeBatchKey();
         const QString path = QDir(c.folder()).filePath(u"x.enc"_s);
         // An encrypted block takes 1,048,592 bytes, so bit 8,388,760 lies in the fourth byte of
         // the second block. The first block still authenticates, and the failure comes after part
         // of the file was decrypted.
         writeFile(path, flipBit(readFile(path), (1'048'592 + 3) * 8));
       },
       "文件认证失败，数据损坏或密钥不匹配：x.enc",
       {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    ++index;
    // Numbered folders keep the cases apart, so nothing from one can show up in the listing of the
    // next.
    CaptureBuilder capture(at(u"capture%1"_s.arg(index)), *s_key);
    c.build(capture);
    const QString destination = at(u"dest%1"_s.arg(index));
    EXPECT_EQ(exportError(capture.folder(), destination, c.pem), c.message) << c.what;
    // The destination was created; nothing (not even a hidden folder) is left in it.
    EXPECT_TRUE(QFileInfo(destination).isDir()) << c.what;
    EXPECT_EQ(entriesOf(destination), QStringList()) << c.what;
  }
}

TEST_F(LocalDecryption, DestinationMustLieOutsideTheSource) {
  CaptureBuilder capture(at(u"capture"_s), *s_key);
  capture.addEncrypted(u"a.enc"_s, "a");
  capture.writeBatchKey();
  ASSERT_TRUE(QFile::link(capture.folder(), at(u"link-to-capture"_s)));
  writeFile(at(u"a-file"_s), "x");
  // Taken before the refused exports, so the later comparison would reveal a file they added to
  // the source.
  const QStringList before = filesBelow(capture.folder());

  const std::string inside = "解密路径不能位于原始采集目录内";
  EXPECT_EQ(exportError(capture.folder(), capture.folder()), inside);
  // Neither "new" nor "deeper" exists, so the check must work on a path that cannot be fully
  // resolved yet.
  EXPECT_EQ(exportError(capture.folder(), at(u"capture/new/deeper"_s)), inside);
  EXPECT_EQ(exportError(capture.folder(), at(u"link-to-capture/out"_s)), inside);
  // Here the source is given through a link and the destination through "..", so both sides have
  // to be resolved before they are compared.
  EXPECT_EQ(exportError(at(u"link-to-capture"_s), at(u"capture/../capture/x"_s)), inside);
  EXPECT_EQ(filesBelow(capture.folder()), before);  // nothing written into the source
  // The refusal must come before the destination is created, or an empty folder would be left in
  // the capture.
  EXPECT_FALSE(QFileInfo::exists(at(u"capture/new"_s)));

  EXPECT_EQ(exportError(capture.folder(), QString()), "解密路径无效");
  // The parent is a regular file, so creating the folder fails in the file system and not in the
  // export's own checks.
  EXPECT_EQ(exportError(capture.folder(), at(u"a-file/out"_s)), "<fs>");
  // A sibling whose name merely starts like the source is outside it.
  EXPECT_EQ(exportError(capture.folder(), at(u"capture-out"_s)), "");
}

TEST_F(LocalDecryption, TwoExportsIntoOneDestinationGetTheirOwnFolders) {
  CaptureBuilder capture(at(u"capture"_s), *s_key);
  const QByteArray plaintext = randomBytes(3'000'000);
  capture.addEncrypted(u"ch0_video_part1.enc"_s, plaintext);
  capture.addFile(u"imu.csv"_s, "t,ax\n");
  capture.writeBatchKey();

  const auto start = [&] {
    ExportProgress none;
    QString destination = at(u"dest"_s), pem = *s_pem, source = capture.folder();
    auto task =
        decryptCaptureDirectory(std::move(none), std::move(destination), std::move(pem), std::move(source));
    return SharedResult<QString>::start(std::move(task));
  };
  // Both exports are started before either is awaited, so they can overlap. They share the source
  // name and may share the start time, and must still end in different folders.
  const SharedResult<QString> first = start();
  const SharedResult<QString> second = start();
  const QString a = runShared(first, std::chrono::seconds(60));
  const QString b = runShared(second, std::chrono::seconds(60));
  EXPECT_NE(a, b);
  for (const QString& output : {a, b}) {
    EXPECT_EQ(readFile(QDir(output).filePath(u"ch0_video_part1.mp4"_s)), plaintext);
    EXPECT_EQ(readFile(QDir(output).filePath(u"imu.csv"_s)), "t,ax\n");
  }
  EXPECT_EQ(entriesOf(at(u"dest"_s)).size(), 2);
}

// A source file that changes while its blocks are decrypted: the file task reads
// the layout once, so a grown file has bytes left over and a shrunk one runs short.
TEST_F(LocalDecryption, SourceChangingDuringTheFileTask) {
  CaptureBuilder capture(at(u"capture"_s), *s_key);
  // Two full blocks and a 100-byte tail give three encrypted blocks, so there is still data to
  // read after the first progress report. The returned IV is handed to the file task below.
  const QByteArray iv = capture.addEncrypted(u"x.enc"_s, randomBytes(2 * 1'048'576 + 100));
  const QString source = QDir(capture.folder()).filePath(u"x.enc"_s);
  const QByteArray original = readFile(source);

  struct Case {
    const char* what;
    std::function<void(QFile&)> change;
    std::string message;
  };
  const QList<Case> cases{
      {"grows",
       [](QFile& f) {
         EXPECT_TRUE(f.open(QIODevice::Append));
         EXPECT_EQ(f.write("more"), 4);
       },
       "解密时源文件发生变化：x.enc"},
      {"shrinks", [](QFile& f) { f.resize(1'048'592 + 500); }, "文件已截断：x.enc"},
  };
  for (const Case& c : cases) {
    // The previous case altered the source and may have left output, so both are reset.
    writeFile(source, original);
    QDir(at(u"out"_s)).removeRecursively();
    detail::DecryptFileTask task{std::filesystem::path(source.toStdString()),
                                 u"x.enc"_s,
                                 std::filesystem::path(at(u"out"_s).toStdString()),
                                 "x.mp4",
                                 iv,
                                 QByteArray(capture.contentKey().constData(), 16),
                                 {}};
    bool changed = false;
    task.reportBytes = [&](qint64) {
      // The source changes on the first report alone, once the layout has been read; later reports
      // return at once.
      if (std::exchange(changed, true)) return;
      QFile file(source);
      c.change(file);
    };
    std::string message;
    try {
      detail::runDecryptFile(task);
    } catch (const FormatError& e) {
      message = e.message().toStdString();
    }
    EXPECT_EQ(message, c.message) << c.what;
    // Both cases end in an exception, so this shows that the wipe also happens on the failure
    // path.
    EXPECT_EQ(task.key, QByteArray(16, '\0')) << c.what << ": the key copy is wiped";
  }
}

TEST_F(LocalDecryption, WorkerCount) {
  struct Case {
    int processors;
    qsizetype files;
    int workers;
  };
  // The cases fit one worker fewer than the processors, at least 1 and at most 8, and never more
  // than the files: 4 processors give 3, 64 give 8, and 8 with three files give 3. No files means
  // no workers.
  for (const Case& c : {Case{1, 10, 1}, Case{2, 10, 1}, Case{4, 10, 3}, Case{9, 10, 8}, Case{64, 10, 8},
                        Case{8, 3, 3}, Case{0, 5, 1}, Case{8, 0, 0}})
    EXPECT_EQ(exportWorkerCount(c.processors, c.files), c.workers) << c.processors << " " << c.files;
}

}  // namespace

// A cancelled export stops within a block and leaves nothing in the destination,
// whether the flag is set before the export starts or while its workers run.
TEST_F(LocalDecryption, CancelledExportLeavesNoOutput) {
  // Several videos of 6,000,000 bytes leave plenty of work after the first progress report, so the
  // late cancellation arrives while data is still to come.
  const EncryptedSession encrypted = makeEncryptedSession(
      at(u"enc"_s),
      {u"--kit"_s, u"quad"_s, u"--parts"_s, u"2"_s, u"--video-bytes"_s, u"6000000"_s, u"--seed"_s, u"3"_s});
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early ? "before the start" : "while running");
    const QString destination = at(early ? u"out-early"_s : u"out-late"_s);
    // Created here so the listing below does not depend on how far an export cancelled early gets.
    QDir().mkpath(destination);
    // The callback and the export share this one flag. In the early round it is already true when
    // the export receives it.
    const ExportCancelFlag cancel = std::make_shared<std::atomic<bool>>(early);
    QList<double> progress;
    ExportProgress onProgress = [&progress, cancel](double value) {
      progress.append(value);
      // The 0.0 report follows the checks, before any data; waiting for a larger value puts the
      // cancellation in the decryption phase.
      if (value > 0) cancel->store(true);  // the first bytes are through: stop now
    };
    QString target = destination;
    QString key = encrypted.privateKeyPem;
    QString folder = encrypted.folder;
    auto task = decryptCaptureDirectory(std::move(onProgress), std::move(target), std::move(key),
                                        std::move(folder), cancel);
    EXPECT_THROW(runTask(std::move(task), std::chrono::seconds(60)), ExportCancelled);
    EXPECT_EQ(entriesOf(destination), QStringList());
    // An export cancelled early may report nothing, and back() needs an element. If there were
    // reports, none may have claimed completion.
    if (!progress.isEmpty()) {
      EXPECT_LT(progress.back(), 1.0);
    }
  }
}
