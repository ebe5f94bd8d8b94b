<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>vantrell::cli::CliArgs</name>
    <message>
        <source>unknown option %1</source>
        <translation>未知选项 %1</translation>
    </message>
    <message>
        <source>unknown option --%1</source>
        <translation>未知选项 --%1</translation>
    </message>
    <message>
        <source>option --%1 given twice</source>
        <translation>选项 --%1 重复</translation>
    </message>
    <message>
        <source>option --%1 takes no value</source>
        <translation>选项 --%1 不接受值</translation>
    </message>
    <message>
        <source>option --%1 needs a value</source>
        <translation>选项 --%1 缺少值</translation>
    </message>
    <message>
        <source>option --%1 has an empty value</source>
        <translation>选项 --%1 的值为空</translation>
    </message>
    <message>
        <source>missing argument %1</source>
        <translation>缺少参数 %1</translation>
    </message>
    <message>
        <source>unexpected argument %1</source>
        <translation>多余的参数 %1</translation>
    </message>
</context>
<context>
    <name>vantrell::cli::Export</name>
    <message>
        <source>missing --private-key FILE.pem</source>
        <translation>缺少 --private-key FILE.pem</translation>
    </message>
    <message>
        <source>--private-key takes the path of a key file, never the key itself</source>
        <translation>--private-key 需要私钥文件的路径，私钥内容不能写在命令行上</translation>
    </message>
    <message>
        <source>--progress: expected auto, bar, lines or none</source>
        <translation>--progress 只能是 auto、bar、lines 或 none</translation>
    </message>
    <message>
        <source>Decrypting</source>
        <translation>解密</translation>
    </message>
    <message>
        <source>export interrupted; no output was left</source>
        <translation>导出已中断，未留下任何输出</translation>
    </message>
    <message>
        <source>export failed: %1</source>
        <translation>导出失败：%1</translation>
    </message>
</context>
<context>
    <name>vantrell::cli::FolderArg</name>
    <message>
        <source>folder not found: %1</source>
        <translation>找不到目录 %1</translation>
    </message>
    <message>
        <source>not a folder: %1</source>
        <translation>%1 不是目录</translation>
    </message>
    <message>
        <source>cannot read folder %1: %2</source>
        <translation>无法读取目录 %1：%2</translation>
    </message>
    <message>
        <source>file not found: %1</source>
        <translation>找不到文件 %1</translation>
    </message>
    <message>
        <source>cannot create folder %1: %2</source>
        <translation>无法创建目录 %1：%2</translation>
    </message>
    <message>
        <source>cannot open folder %1: %2</source>
        <translation>无法打开目录 %1：%2</translation>
    </message>
</context>
<context>
    <name>vantrell::cli::HelpTexts</name>
    <message>
        <source>
Common options:
  --lang zh|en   language of the output (English by default)
  -h, --help     this help

Exit codes: 0 success, 1 failure (one line on stderr), 2 usage error.
</source>
        <translation>
通用选项：
  --lang zh|en   输出语言（默认英文）
  -h, --help     显示本帮助

退出码：0 成功，1 失败（标准错误输出一行说明），2 用法错误。
</translation>
    </message>
    <message>
        <source>Usage: vantrell [--lang zh|en] &lt;command&gt; [arguments]

Checks, decrypts and inspects capture session folders from a terminal or a
script, with the same core code as the uploader.

Commands:
</source>
        <translation>用法：vantrell [--lang zh|en] &lt;子命令&gt; [参数]

在终端或脚本中检查、解密和查看采集目录，与上传程序使用同一套核心代码。

子命令：
</translation>
    </message>
    <message>
        <source>
Help for one command: vantrell &lt;command&gt; --help
  --version      print the version
</source>
        <translation>
每个子命令的说明：vantrell &lt;子命令&gt; --help
  --version      显示版本
</translation>
    </message>
    <message>
        <source>classify a folder&apos;s files and check completeness</source>
        <translation>列出目录文件的角色并检查是否齐套</translation>
    </message>
    <message>
        <source>Usage: vantrell scan DIR [--serial SN] [--template FILE.json] [--json]

Scans a capture session folder the way the uploader does: each file&apos;s role,
MIME type and size, the serial and duration hints, the inferred kit (stereo or
quad) and the missing roles; with a template, the template&apos;s problems instead.

  --serial SN            use this serial instead of the one found in the folder
  --template FILE.json   check against a data format template (a device&apos;s
                         data_format object as the service sends it:
                         {&quot;template_id&quot;: ..., &quot;config&quot;: {&quot;rules&quot;: [...], ...}})
  --json                 print JSON (shape below)

Exit codes: 0 complete, 3 incomplete, 1 failure, 2 usage error.
</source>
        <translation>用法：vantrell scan DIR [--serial SN] [--template FILE.json] [--json]

像上传程序一样扫描采集目录：每个文件的角色、MIME 类型和大小，序列号与时长提示，
推断的套件（stereo 或 quad）以及缺少的角色；给出模板时按模板检查。

  --serial SN            使用此序列号（代替目录中读到的序列号）
  --template FILE.json   按数据格式模板检查（服务端设备的 data_format 对象：
                         {&quot;template_id&quot;: ..., &quot;config&quot;: {&quot;rules&quot;: [...], ...}}）
  --json                 输出 JSON（格式见下）

退出码：0 齐套，3 不齐套，1 失败，2 用法错误。
</translation>
    </message>
    <message>
        <source>write a decrypted copy of an encrypted folder</source>
        <translation>用设备私钥导出加密目录的解密副本</translation>
    </message>
    <message>
        <source>Usage: vantrell export DIR DEST --private-key FILE.pem [--progress auto|bar|lines|none]

Decrypts the encrypted capture folder DIR with the device&apos;s RSA private key (an
unencrypted PKCS#8 PEM file) into a new folder &lt;DIR name&gt;_decrypted_&lt;suffix&gt;
inside DEST (&quot;.enc&quot; files become &quot;.mp4&quot;, batch.key is not copied). DEST is
created when missing and must not lie inside DIR.

  --private-key FILE.pem   path of the key file; key material is never taken
                           from the command line itself
  --progress MODE          auto (a bar with the time estimate on a terminal,
                           else one line per 10 %), bar, lines or none;
                           progress goes to stderr

On success the output folder&apos;s path is printed last, as the only line on stdout.
On failure one line on stderr carries the export&apos;s own error message, and no
output folder is left behind. Ctrl+C or SIGTERM stops the export and removes
what it had written (exit code 130).
</source>
        <translation>用法：vantrell export DIR DEST --private-key FILE.pem [--progress auto|bar|lines|none]

用设备的 RSA 私钥（未加密的 PKCS#8 PEM 文件）解密加密采集目录 DIR，在 DEST 中
新建目录 &lt;DIR 名&gt;_decrypted_&lt;后缀&gt; 写入明文副本（.enc 文件变为 .mp4，batch.key
不复制）。DEST 不存在时会被创建，不能位于 DIR 之内。

  --private-key FILE.pem   私钥文件路径；私钥内容不能写在命令行上
  --progress MODE          进度显示：auto（终端上显示进度条和剩余时间，
                           否则每 10% 一行），bar，lines，none；进度写到标准错误

成功时最后在标准输出打印输出目录的路径（只有这一行）。
失败时标准错误输出一行错误信息（导出本身的错误信息原样给出），不留下输出目录。
Ctrl+C 或 SIGTERM 会中止导出并删除已写出的部分（退出码 130）。
</translation>
    </message>
    <message>
        <source>serve a folder&apos;s videos for preview on loopback</source>
        <translation>在本机回环地址上提供预览视频流</translation>
    </message>
    <message>
        <source>Usage: vantrell preview-serve DIR [--task-key-file FILE|-]

Opens a preview session and serves until Ctrl+C or SIGTERM, then shuts down
cleanly (exit code 0).
Encrypted folder: every segment&apos;s videos are decrypted and served on an
ephemeral 127.0.0.1 port; requests must carry the &quot;Authorization&quot; header shown
in the output and may ask for byte ranges. The task key (Base64 of the 16-byte
content key) is read from a file, or from standard input with &quot;-&quot;; it is never
taken from the command line itself.
Plain folder: no key is needed; the URLs are file:// URLs of the videos.

  --task-key-file FILE|-   the task key (required for an encrypted folder)
</source>
        <translation>用法：vantrell preview-serve DIR [--task-key-file FILE|-]

打开预览会话并一直提供服务，直到 Ctrl+C 或 SIGTERM（随后干净退出，退出码 0）。
加密目录：在 127.0.0.1 的临时端口上解密并提供每个分段的视频，请求须带
&quot;Authorization&quot; 头（值见输出），支持 Range 请求。任务密钥（16 字节内容密钥的
Base64 文本）从文件读取，&quot;-&quot; 表示标准输入；密钥不能写在命令行上。
普通目录：不需要密钥，输出视频文件的 file:// 地址。

  --task-key-file FILE|-   任务密钥文件（加密目录必需）
</translation>
    </message>
    <message>
        <source>load the IMU and audio data as the charts show it</source>
        <translation>读取 IMU 和音频数据（与图表一致）</translation>
    </message>
    <message>
        <source>Usage: vantrell sensors DIR [--json]

Loads the folder&apos;s imu.csv and audio.wav the way the player page&apos;s charts do:
the IMU rows kept (at most 4096), their time span and the timestamp unit chosen,
the audio length and its peak count (at most 1600), and each source&apos;s message.
A source that fails to load is reported in its message; the command still
succeeds.

  --json   print JSON (shape below)
</source>
        <translation>用法：vantrell sensors DIR [--json]

像播放页的图表一样读取目录中的 imu.csv 和 audio.wav：保留的 IMU 行数（最多
4096 行）、时间跨度与所选时间单位、音频时长与峰值数（最多 1600 个）以及
两种数据各自的提示信息。某一种数据读取失败不算命令失败。

  --json   输出 JSON（格式见下）
</translation>
    </message>
</context>
<context>
    <name>vantrell::cli::Main</name>
    <message>
        <source>see %1</source>
        <translation>参见 %1</translation>
    </message>
    <message>
        <source>vantrell: unknown error</source>
        <translation>vantrell: 未知错误</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>未知选项 %1</translation>
    </message>
    <message>
        <source>missing command</source>
        <translation>缺少子命令</translation>
    </message>
    <message>
        <source>unknown command %1</source>
        <translation>未知子命令 %1</translation>
    </message>
</context>
<context>
    <name>vantrell::cli::PreviewServe</name>
    <message>
        <source>--task-key-file takes the path of a key file (or - for standard input), never the key itself</source>
        <translation>--task-key-file 需要密钥文件的路径（或 - 表示标准输入），密钥不能写在命令行上</translation>
    </message>
    <message>
        <source>an encrypted folder needs --task-key-file FILE (or - for standard input)</source>
        <translation>加密目录需要 --task-key-file FILE（或 - 表示标准输入）</translation>
    </message>
    <message>
        <source>cannot open the preview: %1</source>
        <translation>无法打开预览：%1</translation>
    </message>
    <message>
        <source>Serving the preview; press Ctrl+C to stop.</source>
        <translation>正在提供预览，按 Ctrl+C 结束。</translation>
    </message>
</context>
<context>
    <name>vantrell::cli::ProgressMeter</name>
    <message>
        <source>took %1</source>
        <translation>用时 %1</translation>
    </message>
    <message>
        <source>ETA --:--</source>
        <translation>剩余 --:--</translation>
    </message>
    <message>
        <source>ETA %1</source>
        <translation>剩余 %1</translation>
    </message>
</context>
<context>
    <name>vantrell::cli::Scan</name>
    <message>
        <source>template file not found: %1</source>
        <translation>找不到模板文件 %1</translation>
    </message>
    <message>
        <source>cannot read template %1: %2</source>
        <translation>无法读取模板 %1：%2</translation>
    </message>
    <message>
        <source>template %1 is too large</source>
        <translation>模板 %1 过大</translation>
    </message>
    <message>
        <source>template %1 is not valid JSON: %2</source>
        <translation>模板 %1 不是有效的 JSON：%2</translation>
    </message>
    <message>
        <source>template %1 is not a data format template (a JSON object with &quot;config&quot; expected)</source>
        <translation>模板 %1 不是数据格式模板（需要含 &quot;config&quot; 的 JSON 对象）</translation>
    </message>
    <message>
        <source>the template has the wrong shape: %1</source>
        <translation>模板格式错误：%1</translation>
    </message>
    <message>
        <source>cannot read folder %1: %2</source>
        <translation>无法读取目录 %1：%2</translation>
    </message>
    <message>
        <source>given on the command line</source>
        <translation>命令行指定</translation>
    </message>
    <message>
        <source>from the folder&apos;s files</source>
        <translation>来自目录中的文件</translation>
    </message>
    <message>
        <source>from the folder&apos;s name</source>
        <translation>来自目录名</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>Kit</source>
        <translation>套件</translation>
    </message>
    <message>
        <source>%1 (inferred from the files)</source>
        <translation>%1（按文件推断）</translation>
    </message>
    <message>
        <source>Rules</source>
        <translation>规则</translation>
    </message>
    <message>
        <source>data format template</source>
        <translation>数据格式模板</translation>
    </message>
    <message>
        <source>data format template %1</source>
        <translation>数据格式模板 %1</translation>
    </message>
    <message>
        <source>Encrypted</source>
        <translation>加密</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>%1, %2 in total</source>
        <translation>%1 个，共 %2</translation>
    </message>
    <message>
        <source>ROLE</source>
        <translation>角色</translation>
    </message>
    <message>
        <source>MIME</source>
        <translation>MIME 类型</translation>
    </message>
    <message>
        <source>SIZE</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Complete: the folder satisfies the template.</source>
        <translation>齐套：符合模板。</translation>
    </message>
    <message>
        <source>Complete: every required role is present.</source>
        <translation>齐套：所有必需角色都在。</translation>
    </message>
    <message>
        <source>Incomplete: no capture files.</source>
        <translation>不齐套：目录里没有可识别文件。</translation>
    </message>
    <message>
        <source>Incomplete, missing roles: %1</source>
        <translation>不齐套，缺少角色：%1</translation>
    </message>
    <message>
        <source>--serial is blank</source>
        <translation>--serial 为空</translation>
    </message>
    <message numerus="yes">
        <source>Incomplete, template problems: %n</source>
        <translation>
            <numerusform>不齐套，模板问题 %n 个：</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantrell::cli::SecretFile</name>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 is too large (at most %2 bytes)</source>
        <translation>%1 过大（最多 %2 字节）</translation>
    </message>
    <message>
        <source>%1 is empty</source>
        <translation>%1 为空</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>标准输入</translation>
    </message>
    <message>
        <source>cannot read standard input</source>
        <translation>无法读取标准输入</translation>
    </message>
    <message>
        <source>file not found: %1</source>
        <translation>找不到文件 %1</translation>
    </message>
    <message>
        <source>not a file: %1</source>
        <translation>%1 不是文件</translation>
    </message>
</context>
<context>
    <name>vantrell::cli::Sensors</name>
    <message>
        <source>timestamp unit unknown</source>
        <translation>时间单位未知</translation>
    </message>
    <message>
        <source>timestamps in %1</source>
        <translation>时间戳单位 %1</translation>
    </message>
    <message>
        <source>No data</source>
        <translation>无数据</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>%1 rows, 0.0s – %2s (%3)</source>
        <translation>%1 行，0.0s – %2s（%3）</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>音频</translation>
    </message>
    <message>
        <source>%1s, %2 peaks, max %3</source>
        <translation>%1s，%2 个峰值，最大 %3</translation>
    </message>
    <message>
        <source>cannot load the sensor data: %1</source>
        <translation>读取失败：%1</translation>
    </message>
</context>
<context>
    <name>vantrell::host::Main</name>
    <message>
        <source>Usage: vantrell_uploader [OPTION]
Vantrell Upload: uploads capture sessions to the collection service.

  -h, --help   show this help and exit
  --version    show the version and exit
Qt window options (such as -platform) are accepted as well.
</source>
        <translation>用法：vantrell_uploader [选项]
Vantrell 上传：把采集会话上传到采集服务。

  -h, --help   显示本帮助并退出
  --version    显示版本并退出
也接受 Qt 的窗口选项（如 -platform）。
</translation>
    </message>
</context>
</TS>
