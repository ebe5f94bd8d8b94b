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
    <name>vantrell::cli::Station</name>
    <message>
        <source>The queue is empty.</source>
        <translation>队列为空。</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>STATUS</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>DONE</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>SESSION</source>
        <translation>会话</translation>
    </message>
    <message>
        <source>LABEL</source>
        <translation>标签</translation>
    </message>
    <message>
        <source>FOLDER</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>unknown action %1 (expected pause, resume, retry or remove)</source>
        <translation>未知操作 %1（应为 pause、resume、retry 或 remove）</translation>
    </message>
    <message>
        <source>missing argument ID</source>
        <translation>缺少参数 ID</translation>
    </message>
    <message>
        <source>unexpected argument %1</source>
        <translation>多余的参数 %1</translation>
    </message>
    <message>
        <source>no job %1 in this account&apos;s queue</source>
        <translation>本账号的队列中没有作业 %1</translation>
    </message>
    <message>
        <source>job %1 is %2; only a queued, waiting or running job can be paused</source>
        <translation>作业 %1 状态为 %2；只能暂停排队、等待或上传中的作业</translation>
    </message>
    <message>
        <source>job %1 is %2; only a paused job can be resumed</source>
        <translation>作业 %1 状态为 %2；只能继续已暂停的作业</translation>
    </message>
    <message>
        <source>job %1 is %2; only a failed or waiting job can be retried</source>
        <translation>作业 %1 状态为 %2；只能重试失败或等待中的作业</translation>
    </message>
    <message>
        <source>job %1 is uploading; pause it before removing it</source>
        <translation>作业 %1 正在上传，请先暂停再移除</translation>
    </message>
    <message>
        <source>Job %1: %2</source>
        <translation>作业 %1：%2</translation>
    </message>
    <message>
        <source>Removed job %1.</source>
        <translation>已移除作业 %1。</translation>
    </message>
    <message>
        <source>Sent to %1, which runs the queue.</source>
        <translation>已发送给运行队列的 %1。</translation>
    </message>
    <message>
        <source>the running uploader</source>
        <translation>正在运行的上传程序</translation>
    </message>
    <message>
        <source>no credential store answered; keep the session in a file with --token-file FILE</source>
        <translation>凭据存储无响应；请用 --token-file FILE 将会话保存在文件中</translation>
    </message>
    <message>
        <source>the service did not answer in time</source>
        <translation>服务未及时响应</translation>
    </message>
    <message>
        <source>sign-in failed</source>
        <translation>登录失败</translation>
    </message>
    <message>
        <source>Signed in to %1 as %2 (%3)</source>
        <translation>已登录 %1，账号 %2（%3）</translation>
    </message>
    <message>
        <source>Role: %1</source>
        <translation>角色：%1</translation>
    </message>
    <message>
        <source>Organization: %1</source>
        <translation>组织：%1</translation>
    </message>
    <message>
        <source>give either --account or --phone, not both</source>
        <translation>--account 与 --phone 只能二选一</translation>
    </message>
    <message>
        <source>--password-stdin goes with --account; a phone sign-in reads the code</source>
        <translation>--password-stdin 需与 --account 一起使用；手机号登录读取的是验证码</translation>
    </message>
    <message>
        <source>missing --account NAME or --phone NUMBER</source>
        <translation>缺少 --account NAME 或 --phone NUMBER</translation>
    </message>
    <message>
        <source>the code was not sent</source>
        <translation>验证码未发送</translation>
    </message>
    <message>
        <source>A verification code was sent to %1.</source>
        <translation>验证码已发送至 %1。</translation>
    </message>
    <message>
        <source>Development service code: %1</source>
        <translation>开发服务验证码：%1</translation>
    </message>
    <message>
        <source>Code: </source>
        <translation>验证码：</translation>
    </message>
    <message>
        <source>Account: </source>
        <translation>账号：</translation>
    </message>
    <message>
        <source>Password: </source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Signed out.</source>
        <translation>已退出登录。</translation>
    </message>
    <message>
        <source>Not signed in.</source>
        <translation>未登录。</translation>
    </message>
    <message>
        <source>not signed in</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>missing argument DIR</source>
        <translation>缺少参数 DIR</translation>
    </message>
    <message>
        <source>missing --label PATH (e.g. 家务/厨房/切菜) or a label id</source>
        <translation>缺少 --label 路径（如 家务/厨房/切菜）或标签 ID</translation>
    </message>
    <message>
        <source>--session-id names one session; give a single DIR with it</source>
        <translation>--session-id 只对应一个会话，请只给一个 DIR</translation>
    </message>
    <message>
        <source>--progress: expected auto, bar, lines or none</source>
        <translation>--progress 只能是 auto、bar、lines 或 none</translation>
    </message>
    <message>
        <source>The queue is run by %1; ready folders are handed to it.</source>
        <translation>队列由 %1 运行，就绪的目录将交给它上传。</translation>
    </message>
    <message>
        <source>another uploader</source>
        <translation>另一个上传程序</translation>
    </message>
    <message>
        <source>--%1: expected a number of seconds from 1 to 86400</source>
        <translation>--%1：需要 1 到 86400 之间的秒数</translation>
    </message>
    <message>
        <source>Watching %1; press Ctrl+C to stop.</source>
        <translation>正在监视 %1，按 Ctrl+C 结束。</translation>
    </message>
    <message>
        <source>
Session options:
  --server URL        the service address (the built-in one, or a loopback address)
  --token-file FILE   keep the session in FILE (mode 0600) where no credential
                      store answers; also VANTRELL_TOKEN_FILE
  --lang zh|en        language of the output
  -h, --help          this help
</source>
        <translation>
会话选项：
  --server URL        服务地址（内置地址或本机回环地址）
  --token-file FILE   凭据存储无响应时把会话保存在 FILE（权限 0600）；
                      也可用 VANTRELL_TOKEN_FILE
  --lang zh|en        输出语言
  -h, --help          显示本帮助
</translation>
    </message>
    <message>
        <source>
Exit codes: 0 all uploaded, 3 some folders not ready, 1 failure, 2 usage error,
130 interrupted (jobs paused by Ctrl+C or from elsewhere; run the same command again to resume).
</source>
        <translation>
退出码：0 全部上传完成，3 部分目录未就绪，1 失败，2 用法错误，
130 已中断（作业被 Ctrl+C 或在别处暂停；再次运行同一命令即可继续）。
</translation>
    </message>
    <message>
        <source>sign in with a password or an SMS code</source>
        <translation>用密码或短信验证码登录</translation>
    </message>
    <message>
        <source>Usage: vantrell login [--account NAME [--password-stdin] | --phone NUMBER]

Signs in and keeps the session where the window keeps it (the desktop&apos;s
credential store), or in --token-file FILE. The password is read from the
terminal without echo, or from standard input; never from an argument.
With --phone a code is sent by SMS and then read the same way.

  --account NAME      account name or phone, signed in with the password
  --password-stdin    read the password from standard input (one line)
  --phone NUMBER      sign in with a verification code sent to NUMBER
</source>
        <translation>用法：vantrell login [--account NAME [--password-stdin] | --phone NUMBER]

登录，并把会话保存在窗口程序保存的位置（桌面的凭据存储），或 --token-file FILE。
密码从终端读取（不回显）或从标准输入读取，绝不从参数读取。
使用 --phone 时先发送短信验证码，再以同样方式读取。

  --account NAME      账号名或手机号，用密码登录
  --password-stdin    从标准输入读取密码（一行）
  --phone NUMBER      用发送到 NUMBER 的验证码登录
</translation>
    </message>
    <message>
        <source>
Exit codes: 0 signed in, 1 failure, 2 usage error.
</source>
        <translation>
退出码：0 已登录，1 失败，2 用法错误。
</translation>
    </message>
    <message>
        <source>sign out and forget the kept session</source>
        <translation>退出登录并清除保存的会话</translation>
    </message>
    <message>
        <source>Usage: vantrell logout

Signs out and removes the kept session.
</source>
        <translation>用法：vantrell logout

退出登录并删除保存的会话。
</translation>
    </message>
    <message>
        <source>show the signed-in account</source>
        <translation>显示已登录的账号</translation>
    </message>
    <message>
        <source>Usage: vantrell whoami [--json]

Shows the account of the kept session. Exit code 1 when not signed in.

JSON (--json): {&quot;signed_in&quot;: true, &quot;server&quot;: &quot;...&quot;, &quot;username&quot;: &quot;...&quot;,
  &quot;name&quot;: &quot;...&quot;, &quot;phone&quot;: &quot;...&quot;, &quot;role&quot;: &quot;...&quot;, &quot;organization&quot;: &quot;...&quot;}
</source>
        <translation>用法：vantrell whoami [--json]

显示保存的会话所属账号。未登录时退出码为 1。

JSON（--json）：{&quot;signed_in&quot;: true, &quot;server&quot;: &quot;...&quot;, &quot;username&quot;: &quot;...&quot;,
  &quot;name&quot;: &quot;...&quot;, &quot;phone&quot;: &quot;...&quot;, &quot;role&quot;: &quot;...&quot;, &quot;organization&quot;: &quot;...&quot;}
</translation>
    </message>
    <message>
        <source>check session folders and upload the ready ones</source>
        <translation>检查会话目录并上传就绪的目录</translation>
    </message>
    <message>
        <source>Usage: vantrell upload DIR... --label PATH [--session-id ID] [--serial SN]
                      [--json] [--progress auto|bar|lines|none]

Checks each folder as New job does (complete, device registered and bound to a
collector, a level 2 or 3 label) and uploads the ready ones through the
account&apos;s queue, two at a time. A folder that is not ready is named with the
reason. A folder already in the queue continues where it stopped: nothing is
sent again. Ctrl+C pauses the jobs cleanly; the same command resumes them.
When the window (or another vantrell) runs the queue, the jobs are handed to it.

  --label PATH        a label path such as 家务/厨房/切菜, or a label id
  --session-id ID     the session id (one DIR only; default: the folder&apos;s name)
  --serial SN         the device serial (default: the one found in the folder)
  --json              one JSON event per line on stdout (below)
  --progress STYLE    auto (a bar on a terminal, lines otherwise), bar, lines, none

JSON events: {&quot;event&quot;: &quot;queued&quot;|&quot;handed_over&quot;|&quot;already_uploaded&quot;|&quot;not_ready&quot;|
  &quot;failed&quot;, &quot;folder&quot;, &quot;job_id&quot;, &quot;reason&quot;, &quot;missing&quot;: [...]};
  {&quot;event&quot;: &quot;progress&quot;, &quot;job_id&quot;, &quot;status&quot;, &quot;bytes_done&quot;, &quot;bytes_total&quot;, &quot;percent&quot;};
  {&quot;event&quot;: &quot;done&quot;, &quot;job_id&quot;, &quot;session_id&quot;, &quot;status&quot;: &quot;submitted&quot;|&quot;failed&quot;|&quot;paused&quot;,
  &quot;error&quot;}; last {&quot;event&quot;: &quot;summary&quot;, &quot;folders&quot;, &quot;not_ready&quot;, &quot;failed&quot;, &quot;interrupted&quot;}.
</source>
        <translation>用法：vantrell upload DIR... --label PATH [--session-id ID] [--serial SN]
                      [--json] [--progress auto|bar|lines|none]

按新建作业的规则检查每个目录（文件齐套、设备已登记并绑定采集员、二级或三级标签），
就绪的目录经本账号的队列上传，同时两个。未就绪的目录会写明原因。
已在队列中的目录从中断处继续，已上传的数据不会重发。Ctrl+C 会干净地暂停作业，
再次运行同一命令即可继续。窗口（或另一个 vantrell）正在运行队列时，作业交给它上传。

  --label PATH        标签路径，如 家务/厨房/切菜，或标签 ID
  --session-id ID     会话 ID（只能给一个 DIR；默认为目录名）
  --serial SN         设备序列号（默认为目录中读到的序列号）
  --json              每行一个 JSON 事件输出到标准输出（见下）
  --progress STYLE    auto（终端上显示进度条，否则逐行）、bar、lines、none

JSON 事件：{&quot;event&quot;: &quot;queued&quot;|&quot;handed_over&quot;|&quot;already_uploaded&quot;|&quot;not_ready&quot;|
  &quot;failed&quot;, &quot;folder&quot;, &quot;job_id&quot;, &quot;reason&quot;, &quot;missing&quot;: [...]}；
  {&quot;event&quot;: &quot;progress&quot;, &quot;job_id&quot;, &quot;status&quot;, &quot;bytes_done&quot;, &quot;bytes_total&quot;, &quot;percent&quot;}；
  {&quot;event&quot;: &quot;done&quot;, &quot;job_id&quot;, &quot;session_id&quot;, &quot;status&quot;: &quot;submitted&quot;|&quot;failed&quot;|&quot;paused&quot;,
  &quot;error&quot;}；最后是 {&quot;event&quot;: &quot;summary&quot;, &quot;folders&quot;, &quot;not_ready&quot;, &quot;failed&quot;, &quot;interrupted&quot;}。
</translation>
    </message>
    <message>
        <source>list the queue, or pause, resume, retry or remove a job</source>
        <translation>列出队列，或暂停、继续、重试、移除作业</translation>
    </message>
    <message>
        <source>Usage: vantrell jobs [--json]
       vantrell jobs pause|resume|retry|remove ID

Lists the account&apos;s upload queue, the same queue the window shows. An action
on a job is applied by whichever program runs the queue.

JSON (--json): {&quot;jobs&quot;: [{&quot;id&quot;, &quot;status&quot;, &quot;session_id&quot;, &quot;label&quot;, &quot;serial&quot;,
  &quot;folder&quot;, &quot;bytes_done&quot;, &quot;bytes_total&quot;, &quot;upload_id&quot;, &quot;error&quot;}]}
</source>
        <translation>用法：vantrell jobs [--json]
      vantrell jobs pause|resume|retry|remove ID

列出本账号的上传队列（与窗口显示的是同一个队列）。对作业的操作由正在运行队列的程序执行。

JSON（--json）：{&quot;jobs&quot;: [{&quot;id&quot;, &quot;status&quot;, &quot;session_id&quot;, &quot;label&quot;, &quot;serial&quot;,
  &quot;folder&quot;, &quot;bytes_done&quot;, &quot;bytes_total&quot;, &quot;upload_id&quot;, &quot;error&quot;}]}
</translation>
    </message>
    <message>
        <source>
Exit codes: 0 success, 1 failure, 2 usage error.
</source>
        <translation>
退出码：0 成功，1 失败，2 用法错误。
</translation>
    </message>
    <message>
        <source>upload every session folder that appears in a folder</source>
        <translation>上传出现在某目录中的每个会话目录</translation>
    </message>
    <message>
        <source>Usage: vantrell watch DIR --label PATH [--serial SN] [--settle SECONDS]
                     [--interval SECONDS] [--json] [--progress STYLE]

Queues every session folder that appears in DIR once it is complete and its
files have not changed for the settle time, and uploads it. A folder is
queued once, never twice. A folder that is not ready is named once and
checked again when it changes. Runs until Ctrl+C or SIGTERM; unfinished
uploads resume at the next start.

  --label PATH        a label path such as 家务/厨房/切菜, or a label id
  --serial SN         the device serial for every folder
  --settle SECONDS    how long the files must stay unchanged (default 30)
  --interval SECONDS  how often DIR is looked at (default 5)
  --json              JSON events as for upload, and {&quot;event&quot;: &quot;watching&quot;}
</source>
        <translation>用法：vantrell watch DIR --label PATH [--serial SN] [--settle SECONDS]
                     [--interval SECONDS] [--json] [--progress STYLE]

DIR 中出现的每个会话目录，在文件齐套且在稳定时间内不再变化后加入队列并上传。
每个目录只加入一次，绝不重复。未就绪的目录只提示一次，变化后再检查。
一直运行到 Ctrl+C 或 SIGTERM；未完成的上传在下次启动时继续。

  --label PATH        标签路径，如 家务/厨房/切菜，或标签 ID
  --serial SN         所有目录使用的设备序列号
  --settle SECONDS    文件需保持不变的时长（默认 30）
  --interval SECONDS  查看 DIR 的间隔（默认 5）
  --json              与 upload 相同的 JSON 事件，以及 {&quot;event&quot;: &quot;watching&quot;}
</translation>
    </message>
    <message>
        <source>token file %1 is not a regular file</source>
        <translation>令牌文件 %1 不是普通文件</translation>
    </message>
    <message>
        <source>token file %1 is accessible by other users; run chmod 600 on it</source>
        <translation>令牌文件 %1 可被其他用户访问，请对其执行 chmod 600</translation>
    </message>
    <message>
        <source>--server: expected the service address or a loopback address, got &quot;%1&quot;</source>
        <translation>--server：需要服务地址或本机回环地址，实际为“%1”</translation>
    </message>
    <message>
        <source>cannot read the uploader&apos;s settings: %1</source>
        <translation>无法读取上传程序的设置：%1</translation>
    </message>
    <message>
        <source>not signed in; run vantrell login first</source>
        <translation>未登录，请先运行 vantrell login</translation>
    </message>
    <message>
        <source>standard input ended before the input was read</source>
        <translation>尚未读到输入，标准输入已结束</translation>
    </message>
    <message>
        <source>--label: no label has the id %1</source>
        <translation>--label：没有 ID 为 %1 的标签</translation>
    </message>
    <message>
        <source>--label: no label &quot;%1&quot; at level %2</source>
        <translation>--label：第 %2 级没有标签“%1”</translation>
    </message>
    <message>
        <source>--label: choose a level 2 or level 3 label, e.g. 家务/厨房 or 家务/厨房/切菜</source>
        <translation>--label：请选择二级或三级标签，如 家务/厨房 或 家务/厨房/切菜</translation>
    </message>
    <message>
        <source>--label: expected two or three levels such as 家务/厨房/切菜, or a label id</source>
        <translation>--label：需要两级或三级标签，如 家务/厨房/切菜，或标签 ID</translation>
    </message>
    <message>
        <source>the folder is not ready</source>
        <translation>目录未就绪</translation>
    </message>
    <message>
        <source>the labels could not be loaded</source>
        <translation>无法加载标签</translation>
    </message>
    <message>
        <source>Queued %1 (job %2)</source>
        <translation>已加入队列：%1（作业 %2）</translation>
    </message>
    <message>
        <source>Handed %1 to the uploader that runs the queue</source>
        <translation>已将 %1 交给运行队列的上传程序</translation>
    </message>
    <message>
        <source>Already uploaded: %1 (job %2)</source>
        <translation>已上传：%1（作业 %2）</translation>
    </message>
    <message>
        <source>Not ready: %1: %2</source>
        <translation>未就绪：%1：%2</translation>
    </message>
    <message>
        <source>missing: %1</source>
        <translation>缺少：%1</translation>
    </message>
    <message>
        <source>Failed: %1: %2</source>
        <translation>失败：%1：%2</translation>
    </message>
    <message>
        <source>Uploaded %1 (job %2)</source>
        <translation>已上传 %1（作业 %2）</translation>
    </message>
    <message>
        <source>Failed %1 (job %2): %3</source>
        <translation>%1 失败（作业 %2）：%3</translation>
    </message>
    <message>
        <source>Paused %1 (job %2); run the same command again to resume</source>
        <translation>已暂停 %1（作业 %2）；再次运行同一命令即可继续</translation>
    </message>
    <message>
        <source>Job %1 is queued. It uploads when the window, vantrell upload or vantrell watch next runs the queue.</source>
        <translation>作业 %1 已加入队列，将在窗口、vantrell upload 或 vantrell watch 下次运行队列时上传。</translation>
    </message>
    <message>
        <source>Paused %1 (job %2); resume it in the window or with vantrell jobs resume %2</source>
        <translation>已暂停 %1（作业 %2）；可在窗口中或用 vantrell jobs resume %2 继续</translation>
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
