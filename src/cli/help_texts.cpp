// The --help texts. The JSON shapes documented here are a stable interface for
// scripts: members are only ever added, never renamed or removed.
#include "commands.h"

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

const QString kCommonEn =
    uR"(
Common options:
  --lang zh|en   language of the output (English by default)
  -h, --help     this help

Exit codes: 0 success, 1 failure (one line on stderr), 2 usage error.
)"_s;

const QString kCommonZh =
    uR"(
通用选项：
  --lang zh|en   输出语言（默认英文）
  -h, --help     显示本帮助

退出码：0 成功，1 失败（标准错误输出一行说明），2 用法错误。
)"_s;

}  // namespace

QString mainHelp(bool zh) {
  QString text =
      zh ? u"用法：vantrell [--lang zh|en] <子命令> [参数]\n\n"
           u"在终端或脚本中检查、解密和查看采集目录，与上传程序使用同一套核心代码。\n\n子命令：\n"_s
         : u"Usage: vantrell [--lang zh|en] <command> [arguments]\n\n"
           u"Checks, decrypts and inspects capture session folders from a terminal or a\n"
           u"script, with the same core code as the uploader.\n\nCommands:\n"_s;
  for (const Command& command : commands())
    text += u"  %1%2\n"_s.arg(command.name, -15).arg(command.summary(zh));
  text += zh ? u"\n每个子命令的说明：vantrell <子命令> --help\n  --version      显示版本\n"_s
             : u"\nHelp for one command: vantrell <command> --help\n  --version      print the version\n"_s;
  text += zh ? kCommonZh : kCommonEn;
  return text;
}

QString scanSummary(bool zh) {
  return zh ? u"列出目录文件的角色并检查是否齐套"_s : u"classify a folder's files and check completeness"_s;
}

QString scanHelp(bool zh) {
  const QString head = zh ? uR"(用法：vantrell scan DIR [--serial SN] [--template FILE.json] [--json]

像上传程序一样扫描采集目录：每个文件的角色、MIME 类型和大小，序列号与时长提示，
推断的套件（stereo 或 quad）以及缺少的角色；给出模板时按模板检查。

  --serial SN            使用此序列号（代替目录中读到的序列号）
  --template FILE.json   按数据格式模板检查（服务端设备的 data_format 对象：
                         {"template_id": ..., "config": {"rules": [...], ...}}）
  --json                 输出 JSON（格式见下）

退出码：0 齐套，3 不齐套，1 失败，2 用法错误。
)"_s
                          : uR"(Usage: vantrell scan DIR [--serial SN] [--template FILE.json] [--json]

Scans a capture session folder the way the uploader does: each file's role,
MIME type and size, the serial and duration hints, the inferred kit (stereo or
quad) and the missing roles; with a template, the template's problems instead.

  --serial SN            use this serial instead of the one found in the folder
  --template FILE.json   check against a data format template (a device's
                         data_format object as the service sends it:
                         {"template_id": ..., "config": {"rules": [...], ...}})
  --json                 print JSON (shape below)

Exit codes: 0 complete, 3 incomplete, 1 failure, 2 usage error.
)"_s;
  const QString json =
      uR"(
JSON (--json), one object:
  {
    "folder": "/abs/path",              absolute path of DIR
    "serial": "SN" | null,              --serial, else the hint from the folder
    "serial_source": "option" | "files" | "folder_name" | null,
    "duration_seconds": 6 | null,       recording length hint, whole seconds
    "encrypted": false,                 some file ends in ".enc"
    "rules": "kit" | "template",
    "kit": "stereo" | "quad" | null,    inferred kit; null under a template
    "template_id": <any> | null,        the template's template_id
    "assets": [ {"file": "name", "role": "video_left", "mime": "video/mp4",
                 "size_bytes": 123}, ... ],   in scan order
    "missing_roles": ["imu", ...],      kit rules: roles no file has
    "problems": ["...", ...],           template rules: the problems (Chinese)
    "complete": true                    nothing missing, no problem and at
                                        least one capture file
  }
)"_s;
  return head + json + (zh ? kCommonZh : kCommonEn);
}

QString exportSummary(bool zh) {
  return zh ? u"用设备私钥导出加密目录的解密副本"_s : u"write a decrypted copy of an encrypted folder"_s;
}

QString exportHelp(bool zh) {
  const QString head =
      zh ? uR"(用法：vantrell export DIR DEST --private-key FILE.pem [--progress auto|bar|lines|none]

用设备的 RSA 私钥（未加密的 PKCS#8 PEM 文件）解密加密采集目录 DIR，在 DEST 中
新建目录 <DIR 名>_decrypted_<后缀> 写入明文副本（.enc 文件变为 .mp4，batch.key
不复制）。DEST 不存在时会被创建，不能位于 DIR 之内。

  --private-key FILE.pem   私钥文件路径；私钥内容不能写在命令行上
  --progress MODE          进度显示：auto（终端上显示进度条和剩余时间，
                           否则每 10% 一行），bar，lines，none；进度写到标准错误

成功时最后在标准输出打印输出目录的路径（只有这一行）。
失败时标准错误输出一行错误信息（导出本身的错误信息原样给出），不留下输出目录。
Ctrl+C 或 SIGTERM 会中止导出并删除已写出的部分（退出码 130）。
)"_s
         : uR"(Usage: vantrell export DIR DEST --private-key FILE.pem [--progress auto|bar|lines|none]

Decrypts the encrypted capture folder DIR with the device's RSA private key (an
unencrypted PKCS#8 PEM file) into a new folder <DIR name>_decrypted_<suffix>
inside DEST (".enc" files become ".mp4", batch.key is not copied). DEST is
created when missing and must not lie inside DIR.

  --private-key FILE.pem   path of the key file; key material is never taken
                           from the command line itself
  --progress MODE          auto (a bar with the time estimate on a terminal,
                           else one line per 10 %), bar, lines or none;
                           progress goes to stderr

On success the output folder's path is printed last, as the only line on stdout.
On failure one line on stderr carries the export's own error message, and no
output folder is left behind. Ctrl+C or SIGTERM stops the export and removes
what it had written (exit code 130).
)"_s;
  return head + (zh ? kCommonZh : kCommonEn);
}

QString previewServeSummary(bool zh) {
  return zh ? u"在本机回环地址上提供预览视频流"_s : u"serve a folder's videos for preview on loopback"_s;
}

QString previewServeHelp(bool zh) {
  const QString head = zh ? uR"(用法：vantrell preview-serve DIR [--task-key-file FILE|-]

打开预览会话并一直提供服务，直到 Ctrl+C 或 SIGTERM（随后干净退出，退出码 0）。
加密目录：在 127.0.0.1 的临时端口上解密并提供每个分段的视频，请求须带
"Authorization" 头（值见输出），支持 Range 请求。任务密钥（16 字节内容密钥的
Base64 文本）从文件读取，"-" 表示标准输入；密钥不能写在命令行上。
普通目录：不需要密钥，输出视频文件的 file:// 地址。

  --task-key-file FILE|-   任务密钥文件（加密目录必需）
)"_s
                          : uR"(Usage: vantrell preview-serve DIR [--task-key-file FILE|-]

Opens a preview session and serves until Ctrl+C or SIGTERM, then shuts down
cleanly (exit code 0).
Encrypted folder: every segment's videos are decrypted and served on an
ephemeral 127.0.0.1 port; requests must carry the "Authorization" header shown
in the output and may ask for byte ranges. The task key (Base64 of the 16-byte
content key) is read from a file, or from standard input with "-"; it is never
taken from the command line itself.
Plain folder: no key is needed; the URLs are file:// URLs of the videos.

  --task-key-file FILE|-   the task key (required for an encrypted folder)
)"_s;
  const QString json =
      uR"(
Output: once the session is open, one JSON object on one line on stdout:
  {
    "kind": "encrypted" | "plain",
    "folder": "/abs/path",
    "base_url": "http://127.0.0.1:PORT" | null,   null for a plain folder
    "authorization": "Bearer ..." | null,          the "Authorization" value
    "segments": [ {"part": 1,
                   "channels": [ {"channel": 0, "id": "...", "url": "..."}, ... ]},
                  ... ]                            ascending part, channel order
  }
Read failures while serving are reported on stderr as JSON lines:
  {"event": "read_failure", "id": "...", "reason": "authentication_failed" |
   "source_unavailable" | "source_changed"}
)"_s;
  return head + json + (zh ? kCommonZh : kCommonEn);
}

QString sensorsSummary(bool zh) {
  return zh ? u"读取 IMU 和音频数据（与图表一致）"_s : u"load the IMU and audio data as the charts show it"_s;
}

QString sensorsHelp(bool zh) {
  const QString head = zh ? uR"(用法：vantrell sensors DIR [--json]

像播放页的图表一样读取目录中的 imu.csv 和 audio.wav：保留的 IMU 行数（最多
4096 行）、时间跨度与所选时间单位、音频时长与峰值数（最多 1600 个）以及
两种数据各自的提示信息。某一种数据读取失败不算命令失败。

  --json   输出 JSON（格式见下）
)"_s
                          : uR"(Usage: vantrell sensors DIR [--json]

Loads the folder's imu.csv and audio.wav the way the player page's charts do:
the IMU rows kept (at most 4096), their time span and the timestamp unit chosen,
the audio length and its peak count (at most 1600), and each source's message.
A source that fails to load is reported in its message; the command still
succeeds.

  --json   print JSON (shape below)
)"_s;
  const QString json =
      uR"(
JSON (--json), one object:
  {
    "folder": "/abs/path",
    "imu": {
      "rows": 4096,                     rows kept
      "span_seconds": 12.5,             time of the last kept row (first is 0)
      "unit": "s" | "ms" | "us" | "ns" | null,   timestamp unit chosen
      "message": "..." | null           why there are no rows (Chinese)
    },
    "audio": {
      "seconds": 10.0,                  audio length
      "peaks": 1600,                    values in the peak envelope
      "max_peak": 0.8,                  largest peak, 0..1
      "message": "..." | null
    }
  }
)"_s;
  return head + json + (zh ? kCommonZh : kCommonEn);
}

}  // namespace vantrell::cli
