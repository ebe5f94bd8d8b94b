<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>vantrell::ApiAuth</name>
    <message>
        <source>Invalid sign-in response</source>
        <translation>登录响应无效</translation>
    </message>
    <message>
        <source>Invalid verification code response</source>
        <translation>验证码响应无效</translation>
    </message>
    <message>
        <source>Invalid organization list</source>
        <translation>组织列表无效</translation>
    </message>
    <message>
        <source>Invalid user response</source>
        <translation>用户信息响应无效</translation>
    </message>
</context>
<context>
    <name>vantrell::ApiDecryption</name>
    <message>
        <source>Invalid preview key response</source>
        <translation>预览密钥响应无效</translation>
    </message>
    <message>
        <source>Invalid device private key response</source>
        <translation>设备私钥响应无效</translation>
    </message>
</context>
<context>
    <name>vantrell::ApiDevices</name>
    <message>
        <source>The device is not bound to a collector</source>
        <translation>设备未绑定采集员</translation>
    </message>
    <message>
        <source>Device not registered</source>
        <translation>设备未登记</translation>
    </message>
</context>
<context>
    <name>vantrell::AppState</name>
    <message>
        <source>Switched to Quellmark. Sign in again. Previous service jobs are archived locally and will not be resent.</source>
        <translation>已切换至 Quellmark，请重新登录。旧服务的作业保留在本地历史中，不会自动重传。</translation>
    </message>
</context>
<context>
    <name>vantrell::AppStateCapture</name>
    <message>
        <source>No serial found. Enter it or add Task_Overview.txt/json / meta.json</source>
        <translation>未读到序列号，请填写或放入 Task_Overview.txt/json 或 meta.json</translation>
    </message>
    <message>
        <source>Not signed in</source>
        <translation>未登录</translation>
    </message>
</context>
<context>
    <name>vantrell::AppStateQueue</name>
    <message>
        <source>Session folder not found: %1</source>
        <translation>找不到会话目录：%1</translation>
    </message>
    <message>
        <source>Not sent to the uploader that runs the queue; nothing changed: %1</source>
        <translation>未能发送给运行队列的上传程序，未做任何更改：%1</translation>
    </message>
</context>
<context>
    <name>vantrell::AppStateSession</name>
    <message>
        <source>Request timed out. Retry to resume.</source>
        <translation>请求超时，请重试</translation>
    </message>
    <message>
        <source>Cannot reach the service (%1). Check your connection and retry.</source>
        <translation>无法连接服务（%1），请检查网络后重试</translation>
    </message>
    <message>
        <source>Enter account and password</source>
        <translation>请填写账号和密码</translation>
    </message>
    <message>
        <source>Enter phone and code</source>
        <translation>请填写手机号和验证码</translation>
    </message>
    <message>
        <source>Enter display name, phone, code, and password</source>
        <translation>请填写显示名、手机号、验证码和密码</translation>
    </message>
    <message>
        <source>Display name must be at most 64 characters</source>
        <translation>显示名最多 64 个字符</translation>
    </message>
    <message>
        <source>Password must be 6–72 characters</source>
        <translation>密码须为 6–72 位</translation>
    </message>
    <message>
        <source>Select your organization or enter a new name (1–80 characters)</source>
        <translation>请选择所在组织，或填写新组织名称（1～80字符）</translation>
    </message>
    <message>
        <source>This organization no longer exists. Refresh the list.</source>
        <translation>所属组织不存在</translation>
    </message>
    <message>
        <source>This organization already exists. Select it from the list.</source>
        <translation>组织名称已存在，请从列表选择</translation>
    </message>
    <message>
        <source>The phone or organization name already exists. Refresh and retry.</source>
        <translation>手机号或组织名称已存在，请刷新后重试</translation>
    </message>
    <message>
        <source>Enter phone, code, and new password</source>
        <translation>请填写手机号、验证码和新密码</translation>
    </message>
    <message>
        <source>Password must be at least 6 characters</source>
        <translation>密码至少 6 位</translation>
    </message>
    <message>
        <source>Service changed. Sign in again.</source>
        <translation>服务已切换，请重新登录</translation>
    </message>
    <message>
        <source>Cannot reach the service. Check your connection and retry.</source>
        <translation>无法连接服务，请检查网络后重试</translation>
    </message>
    <message>
        <source>Check the supported version and update the app</source>
        <translation>请完成版本检查并升级客户端</translation>
    </message>
    <message>
        <source>Service unavailable. Your saved session is retained; retry the connection.</source>
        <translation>服务暂不可达，登录信息已保留，可重试连接</translation>
    </message>
    <message>
        <source>Your session has expired. Sign in again.</source>
        <translation>登录已失效，请重新登录</translation>
    </message>
    <message>
        <source>Name must be 1–64 characters</source>
        <translation>姓名须为 1～64 字符</translation>
    </message>
    <message>
        <source>Sign in first</source>
        <translation>请先登录</translation>
    </message>
    <message>
        <source>Account changed. Reopen the editor.</source>
        <translation>账号已切换，请重新打开编辑页面</translation>
    </message>
    <message>
        <source>This service needs an update before profiles can be edited.</source>
        <translation>当前服务暂不支持资料编辑，请升级服务</translation>
    </message>
    <message>
        <source>Unable to save. Check your connection and retry.</source>
        <translation>保存失败，请检查网络后重试</translation>
    </message>
</context>
<context>
    <name>vantrell::AppStateVersion</name>
    <message>
        <source>Enter a valid http:// or https:// service address</source>
        <translation>请输入有效的 http:// 或 https:// 服务地址</translation>
    </message>
    <message>
        <source>This client only connects to Quellmark</source>
        <translation>客户端仅连接 Quellmark 服务</translation>
    </message>
    <message>
        <source>Pause uploads and wait for transfers to stop before switching services</source>
        <translation>请先暂停上传，等待传输停止后再切换服务</translation>
    </message>
</context>
<context>
    <name>vantrell::BatchJobFlow</name>
    <message>
        <source>Not signed in</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>检查中…</translation>
    </message>
    <message>
        <source>Bound</source>
        <translation>已绑定</translation>
    </message>
    <message>
        <source>Unregistered</source>
        <translation>未登记</translation>
    </message>
    <message>
        <source>Other owner</source>
        <translation>他人名下</translation>
    </message>
    <message>
        <source>No serial</source>
        <translation>无序列号</translation>
    </message>
    <message>
        <source>Lookup failed</source>
        <translation>查询失败</translation>
    </message>
    <message>
        <source>No such row</source>
        <translation>无此行</translation>
    </message>
    <message>
        <source>Not scanned yet</source>
        <translation>尚未扫描</translation>
    </message>
    <message>
        <source>No capture files</source>
        <translation>目录里没有可识别文件</translation>
    </message>
    <message>
        <source>No serial found in the folder</source>
        <translation>目录中未找到序列号</translation>
    </message>
    <message>
        <source>Device not checked yet</source>
        <translation>设备尚未查询</translation>
    </message>
    <message>
        <source>Device not registered to you: register it from the row</source>
        <translation>设备未登记到你名下：请在此行登记</translation>
    </message>
    <message>
        <source>Incomplete: missing %1</source>
        <translation>文件不齐套，缺少：%1</translation>
    </message>
    <message>
        <source>Device not usable</source>
        <translation>设备不可用</translation>
    </message>
    <message>
        <source>Enter a session ID</source>
        <translation>请填写会话 ID</translation>
    </message>
    <message>
        <source>Choose a label</source>
        <translation>请选择标签</translation>
    </message>
    <message>
        <source>This folder is already queued or uploaded</source>
        <translation>该目录已在队列中或已上传</translation>
    </message>
    <message>
        <source>This session ID is already queued or uploaded</source>
        <translation>该会话 ID 已在队列中或已上传</translation>
    </message>
    <message>
        <source>Another row has the same session ID</source>
        <translation>另一行的会话 ID 相同</translation>
    </message>
</context>
<context>
    <name>vantrell::BatchRowModel</name>
    <message>
        <source>Scanning…</source>
        <translation>扫描中…</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>齐套</translation>
    </message>
    <message>
        <source>Missing: %1</source>
        <translation>缺少：%1</translation>
    </message>
    <message>
        <source>No label</source>
        <translation>未选标签</translation>
    </message>
    <message>
        <source>%1 (all rows)</source>
        <translation>%1（全部行）</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>可添加</translation>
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
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Completeness</source>
        <translation>齐套情况</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>文件数</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Session ID</source>
        <translation>会话 ID</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>标签</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
</context>
<context>
    <name>vantrell::CaptureIdentity</name>
    <message>
        <source>Choose a capture folder</source>
        <translation>请选择采集文件夹</translation>
    </message>
</context>
<context>
    <name>vantrell::CaptureKey</name>
    <message>
        <source>batch.key is too large</source>
        <translation>batch.key 过大</translation>
    </message>
    <message>
        <source>Unsupported batch.key format; only E309BKEY v1 is supported</source>
        <translation>不支持的 batch.key 格式，仅支持 E309BKEY v1</translation>
    </message>
    <message>
        <source>batch.key is truncated</source>
        <translation>batch.key 被截断</translation>
    </message>
    <message>
        <source>Invalid file record in batch.key</source>
        <translation>batch.key 文件记录无效</translation>
    </message>
    <message>
        <source>Invalid file name, duplicate record or IV in batch.key</source>
        <translation>batch.key 文件名、重复记录或 IV 无效</translation>
    </message>
    <message>
        <source>batch.key has no file records</source>
        <translation>batch.key 没有文件记录</translation>
    </message>
</context>
<context>
    <name>vantrell::ChannelDecryptor</name>
    <message>
        <source>Cannot start the decryption thread</source>
        <translation>无法启动解密线程</translation>
    </message>
</context>
<context>
    <name>vantrell::DecryptFile</name>
    <message>
        <source>Invalid encrypted file length: %1</source>
        <translation>加密文件长度无效：%1</translation>
    </message>
    <message>
        <source>File truncated: %1</source>
        <translation>文件已截断：%1</translation>
    </message>
    <message>
        <source>File authentication failed; the data is damaged or the key does not match: %1</source>
        <translation>文件认证失败，数据损坏或密钥不匹配：%1</translation>
    </message>
    <message>
        <source>The source file changed during decryption: %1</source>
        <translation>解密时源文件发生变化：%1</translation>
    </message>
</context>
<context>
    <name>vantrell::DeviceList</name>
    <message>
        <source>Quad</source>
        <translation>四目</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>双目</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <comment>model and kit</comment>
        <translation>%1（%2）</translation>
    </message>
</context>
<context>
    <name>vantrell::DevicePreview</name>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Device has no collector. Bind it to your account before uploading.</source>
        <translation>设备未绑定采集员，请先绑定到当前账号后上传</translation>
    </message>
    <message>
        <source>Device catalog is stereo but files are quad; checked as quad. Missing: %1</source>
        <translation>设备台账是双目，但文件是四目；已按四目检查。缺少：%1（请把设备型号改成四目，如 Aper Ego 4）</translation>
    </message>
    <message>
        <source>Incomplete kit: %1</source>
        <translation>文件不齐套，缺少：%1</translation>
    </message>
    <message>
        <source>No capture files</source>
        <translation>目录里没有可识别文件</translation>
    </message>
    <message>
        <source>Files complete as quad. Device catalog is still stereo — update the device model.</source>
        <translation>文件齐套（按四目）。设备台账仍是双目，建议改成「Aper Ego 4」等四目型号</translation>
    </message>
</context>
<context>
    <name>vantrell::EncryptedPreview</name>
    <message>
        <source>Invalid preview key length</source>
        <translation>预览密钥长度无效</translation>
    </message>
    <message>
        <source>The next segment failed authentication</source>
        <translation>下一段认证失败</translation>
    </message>
</context>
<context>
    <name>vantrell::Errors</name>
    <message>
        <source>unknown error</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>vantrell::ExportPlan</name>
    <message>
        <source>The capture folder must not contain symbolic links</source>
        <translation>采集目录不能包含符号链接</translation>
    </message>
    <message>
        <source>Decrypting CSMETA companion data is not supported yet</source>
        <translation>暂不支持 CSMETA 配套数据解密</translation>
    </message>
    <message>
        <source>An encrypted file is not listed in batch.key</source>
        <translation>存在 batch.key 未登记的加密文件</translation>
    </message>
    <message>
        <source>Decrypted file names collide</source>
        <translation>解密后文件名冲突</translation>
    </message>
    <message>
        <source>Invalid decryption path</source>
        <translation>解密路径无效</translation>
    </message>
    <message>
        <source>The decryption path must not be inside the capture folder</source>
        <translation>解密路径不能位于原始采集目录内</translation>
    </message>
    <message>
        <source>No valid batch.key</source>
        <translation>缺少有效的 batch.key</translation>
    </message>
    <message>
        <source>Missing encrypted file: %1</source>
        <translation>缺少加密文件：%1</translation>
    </message>
</context>
<context>
    <name>vantrell::ExportStaging</name>
    <message>
        <source>The output folder already exists. Try again.</source>
        <translation>输出目录已存在，请重试</translation>
    </message>
</context>
<context>
    <name>vantrell::FormatTemplate</name>
    <message>
        <source>File %1 matches more than one template role</source>
        <translation>文件 %1 匹配多个模板角色</translation>
    </message>
    <message>
        <source>Encrypted videos need exactly one batch.key</source>
        <translation>加密视频必须包含唯一的 batch.key</translation>
    </message>
    <message>
        <source>The template allows no extra files: %1</source>
        <translation>模板不允许额外文件: %1</translation>
    </message>
    <message>
        <source>File %1 does not follow the naming rule of %2</source>
        <translation>文件 %1 不符合 %2 命名规则</translation>
    </message>
    <message>
        <source>%1: at least %2, found %3</source>
        <translation>%1 至少%2个，当前%3个</translation>
    </message>
    <message>
        <source>%1: at most %2, found %3</source>
        <translation>%1 最多%2个，当前%3个</translation>
    </message>
</context>
<context>
    <name>vantrell::ImuCsvReader</name>
    <message>
        <source>The IMU file is not valid UTF-8 text</source>
        <translation>IMU 文件不是有效的 UTF-8 文本</translation>
    </message>
    <message>
        <source>Unsupported IMU columns</source>
        <translation>IMU 列格式不支持</translation>
    </message>
    <message>
        <source>No valid IMU data</source>
        <translation>没有有效 IMU 数据</translation>
    </message>
    <message>
        <source>The IMU file is too large</source>
        <translation>IMU 文件过大</translation>
    </message>
</context>
<context>
    <name>vantrell::L10n</name>
    <message>
        <source>Now %1  ·  Avg %2</source>
        <translation>当前 %1  ·  平均 %2</translation>
    </message>
    <message>
        <source>%1% of file</source>
        <translation>本文件 %1%</translation>
    </message>
    <message>
        <source>File %1 of %2</source>
        <translation>第 %1 / %2 个文件</translation>
    </message>
    <message>
        <source>%1% overall</source>
        <translation>总进度 %1%</translation>
    </message>
    <message numerus="yes">
        <source>Resend in %ns</source>
        <translation>
            <numerusform>%n 秒后重发</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Waiting for the service · retrying in %n s</source>
        <translation>
            <numerusform>等待服务恢复 · %n 秒后重试</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantrell::Models</name>
    <message>
        <source>Upload complete</source>
        <translation>上传完成</translation>
    </message>
    <message>
        <source>Checking files</source>
        <translation>校验文件</translation>
    </message>
    <message>
        <source>Finalizing upload</source>
        <translation>确认上传</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>上传中</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>排队</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Waiting for service</source>
        <translation>等待服务</translation>
    </message>
</context>
<context>
    <name>vantrell::NewJobFlow</name>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Drop a folder</source>
        <translation>请拖入文件夹</translation>
    </message>
    <message>
        <source>No capture files</source>
        <translation>目录里没有可识别文件</translation>
    </message>
    <message>
        <source>Enter a session ID</source>
        <translation>请填写会话 ID</translation>
    </message>
</context>
<context>
    <name>vantrell::NewJobRules</name>
    <message>
        <source>Cannot read the folder. Check the path and permissions.</source>
        <translation>无法读取目录，请检查路径和读取权限</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Labels selected. Click &quot;Add to queue&quot;, or optionally choose a level 3 label for more detail.</source>
        <translation>标签已选择，可以点击“加入队列”。如需更精确分类，也可继续选择三级标签。</translation>
    </message>
    <message>
        <source>Choose a required level 2 label to enable &quot;Add to queue&quot;. Level 3 is optional.</source>
        <translation>请选择二级标签（必选），选好后即可加入队列。三级标签可选。</translation>
    </message>
    <message>
        <source>Choose a level 1 label, then a required level 2 label. Level 3 is optional. Then click &quot;Add to queue&quot;.</source>
        <translation>请先选择一级标签，再选择二级标签（必选）。三级标签可选，完成后点击“加入队列”。</translation>
    </message>
    <message>
        <source>Labels selected. Click &quot;Add to queue&quot;.</source>
        <translation>标签已选择，可以点击“加入队列”。</translation>
    </message>
</context>
<context>
    <name>vantrell::PlainPreview</name>
    <message>
        <source>The folder has no videos to preview</source>
        <translation>目录中没有可预览的视频</translation>
    </message>
    <message>
        <source>A segment has the same channel twice</source>
        <translation>同一分段存在重复通道</translation>
    </message>
</context>
<context>
    <name>vantrell::PreviewFile</name>
    <message>
        <source>Invalid encrypted video length</source>
        <translation>加密视频长度无效</translation>
    </message>
    <message>
        <source>The source file changed during the preview</source>
        <translation>预览时源文件发生变化</translation>
    </message>
    <message>
        <source>The encrypted video is truncated</source>
        <translation>加密视频已截断</translation>
    </message>
</context>
<context>
    <name>vantrell::PreviewInventory</name>
    <message>
        <source>Invalid encrypted video segment number</source>
        <translation>加密视频分段编号无效</translation>
    </message>
    <message>
        <source>Missing a valid video segment: %1</source>
        <translation>缺少有效的视频分段：%1</translation>
    </message>
    <message>
        <source>A segment has the same channel twice</source>
        <translation>同一分段存在重复通道</translation>
    </message>
    <message>
        <source>No encrypted video segments to preview</source>
        <translation>没有可预览的加密视频分段</translation>
    </message>
</context>
<context>
    <name>vantrell::PreviewWorker</name>
    <message>
        <source>Cannot open the encrypted preview. Check the videos, the key and the folder&apos;s permissions.</source>
        <translation>无法打开加密预览，请检查视频、密钥及目录权限</translation>
    </message>
    <message>
        <source>The capture folder does not exist</source>
        <translation>采集目录不存在</translation>
    </message>
    <message>
        <source>No valid batch.key</source>
        <translation>缺少有效的 batch.key</translation>
    </message>
    <message>
        <source>Invalid preview key length</source>
        <translation>预览密钥长度无效</translation>
    </message>
</context>
<context>
    <name>vantrell::RegisterDeviceFlow</name>
    <message>
        <source>Not signed in</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>Bound using registered model: %1</source>
        <translation>已绑定，使用系统登记型号：%1</translation>
    </message>
    <message>
        <source>Ego 4 model configuration is missing or ambiguous. Contact an administrator.</source>
        <translation>SN 对应 Ego 4，但系统型号配置缺失或重复，请联系管理员</translation>
    </message>
    <message>
        <source>Select a device model</source>
        <translation>请选择设备型号</translation>
    </message>
    <message>
        <source>Enter serial number</source>
        <translation>请填写序列号</translation>
    </message>
    <message>
        <source>Enter device model</source>
        <translation>请填写设备型号</translation>
    </message>
    <message>
        <source>Vendor required for a new model</source>
        <translation>新增型号需填写厂商</translation>
    </message>
    <message>
        <source>Select kit (stereo/quad)</source>
        <translation>请选择套件（双目/四目）</translation>
    </message>
</context>
<context>
    <name>vantrell::RsaUnwrap</name>
    <message>
        <source>Cannot unwrap the task key. Check the device and the key.</source>
        <translation>任务密钥解封失败，请核对设备及密钥</translation>
    </message>
</context>
<context>
    <name>vantrell::SensorPreview</name>
    <message>
        <source>Cannot read the IMU data</source>
        <translation>IMU 读取失败</translation>
    </message>
    <message>
        <source>Cannot read the audio</source>
        <translation>音频读取失败</translation>
    </message>
</context>
<context>
    <name>vantrell::SignInFlow</name>
    <message>
        <source>Passwords do not match</source>
        <translation>两次密码不一致</translation>
    </message>
    <message>
        <source>Enter a phone number</source>
        <translation>请填写手机号</translation>
    </message>
</context>
<context>
    <name>vantrell::Uploader</name>
    <message>
        <source>Incomplete files, missing: %1</source>
        <translation>文件不齐套，缺少: %1</translation>
    </message>
    <message>
        <source>Choose a level 2 or level 3 label and add the job again; uploads already created resume where they stopped</source>
        <translation>请选择二级或三级标签后重新加入队列；已创建的上传可继续断点续传</translation>
    </message>
</context>
<context>
    <name>vantrell::WavPeaks</name>
    <message>
        <source>The WAV file is truncated</source>
        <translation>WAV 文件截断</translation>
    </message>
    <message>
        <source>Unsupported WAV format</source>
        <translation>不支持的 WAV 格式</translation>
    </message>
    <message>
        <source>Invalid WAV header</source>
        <translation>WAV 头无效</translation>
    </message>
    <message>
        <source>Unsupported WAV encoding</source>
        <translation>不支持的 WAV 编码</translation>
    </message>
</context>
<context>
    <name>vantrell::WorkerFile</name>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 became shorter while it was read</source>
        <translation>%1 在读取过程中变短了</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <source>%1 is no longer a regular file</source>
        <translation>%1 已不是普通文件</translation>
    </message>
    <message>
        <source>%1 changed since it was queued (%2 bytes, now %3); add the folder again</source>
        <translation>%1 在加入队列后已改变（原 %2 字节，现 %3 字节），请重新添加该目录</translation>
    </message>
    <message>
        <source>SHA-256 failed</source>
        <translation>SHA-256 计算失败</translation>
    </message>
</context>
</TS>
