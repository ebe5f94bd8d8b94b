<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>vantrell::gui::AppScope</name>
    <message>
        <source>Sent to the program that runs the upload queue</source>
        <translation>已发送给运行上传队列的程序</translation>
    </message>
    <message>
        <source>Sent to %1, which runs the upload queue</source>
        <translation>已发送给运行上传队列的 %1</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::BatchReviewPanel</name>
    <message>
        <source>Choose a label</source>
        <translation>请选择标签</translation>
    </message>
    <message>
        <source>Same as all rows</source>
        <translation>与全部行相同</translation>
    </message>
    <message>
        <source>Checking %1 of %2 folders…</source>
        <translation>正在检查第 %1/%2 个目录…</translation>
    </message>
    <message numerus="yes">
        <source>%n session(s) ready</source>
        <translation>
            <numerusform>%n 个会话可添加</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Add %n session(s)</source>
        <translation>
            <numerusform>添加 %n 个会话</numerusform>
        </translation>
    </message>
    <message>
        <source>Add sessions</source>
        <translation>添加多个会话</translation>
    </message>
    <message>
        <source>Stop checking</source>
        <translation>停止检查</translation>
    </message>
    <message>
        <source>Label for all rows</source>
        <translation>全部行的标签</translation>
    </message>
    <message>
        <source>Label for selected rows</source>
        <translation>所选行的标签</translation>
    </message>
    <message>
        <source>Sessions to add</source>
        <translation>待添加的会话</translation>
    </message>
    <message>
        <source>Register device…</source>
        <translation>登记设备…</translation>
    </message>
    <message>
        <source>Add again although already queued</source>
        <translation>已在队列中仍再次添加</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message numerus="yes">
        <source>%n session(s) added to the queue</source>
        <translation>
            <numerusform>已将 %n 个会话加入队列</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantrell::gui::ClientDecryptionPanel</name>
    <message>
        <source>Preparing export and authorization…</source>
        <translation>正在准备导出、获取授权…</translation>
    </message>
    <message>
        <source>Decrypted %1% · Elapsed %2s · Estimated remaining %3s</source>
        <translation>已解密 %1% · 已用 %2s · 预计剩余 %3s</translation>
    </message>
    <message>
        <source>Decrypted %1% · Elapsed %2s · Estimating time remaining…</source>
        <translation>已解密 %1% · 已用 %2s · 正在估算剩余时间…</translation>
    </message>
    <message>
        <source>Choose export folder</source>
        <translation>选择导出目录</translation>
    </message>
    <message>
        <source>Folder unavailable. Use Choose folder to grant read access.</source>
        <translation>目录不存在或没有读取权限，请点击“选择目录”重新选择。</translation>
    </message>
    <message>
        <source>Cannot read this folder. Use Choose folder to grant access.</source>
        <translation>无法读取目录，请点击“选择目录”重新授权。</translation>
    </message>
    <message>
        <source>batch.key is missing. Select the complete original task folder.</source>
        <translation>缺少 batch.key，请选择完整的原始任务目录。</translation>
    </message>
    <message>
        <source>Identifying device…</source>
        <translation>正在识别设备…</translation>
    </message>
    <message>
        <source>Sign in to check preview permission.</source>
        <translation>请先登录后检查预览权限。</translation>
    </message>
    <message>
        <source>Could not check preview permission. Retry.</source>
        <translation>预览权限检查失败，请重新检查。</translation>
    </message>
    <message>
        <source>Enter the device serial number to check preview permission.</source>
        <translation>未识别到设备序列号，请填写设备 SN。</translation>
    </message>
    <message>
        <source>Preview unavailable. Check device status and key.</source>
        <translation>此设备暂不可预览，请检查设备状态及设备密钥。</translation>
    </message>
    <message>
        <source>Device preview is unavailable. Check device status.</source>
        <translation>此设备暂不可预览，请检查设备状态</translation>
    </message>
    <message>
        <source>Unable to open preview. Check videos, keys and folder permissions.</source>
        <translation>无法打开预览，请检查视频文件、密钥和目录权限</translation>
    </message>
    <message>
        <source>Your account does not have decrypted export permission for this device.</source>
        <translation>当前账号无此设备的解密导出权限</translation>
    </message>
    <message>
        <source>Export failed. Check source, key and output permissions.</source>
        <translation>解密导出失败，请检查数据、密钥和输出目录权限</translation>
    </message>
    <message>
        <source>Reading video folder…</source>
        <translation>正在读取视频目录…</translation>
    </message>
    <message>
        <source>Authorizing preview…</source>
        <translation>正在获取预览授权…</translation>
    </message>
    <message>
        <source>Validating encrypted files and preparing playback…</source>
        <translation>正在校验加密文件并准备解码…</translation>
    </message>
    <message>
        <source>Data preview</source>
        <translation>数据预览</translation>
    </message>
    <message>
        <source>Check preview permission again</source>
        <translation>重新检查预览权限</translation>
    </message>
    <message>
        <source>Export decrypted</source>
        <translation>解密导出</translation>
    </message>
    <message>
        <source>Preview videos</source>
        <translation>预览播放</translation>
    </message>
    <message>
        <source>Exporting…</source>
        <translation>正在导出…</translation>
    </message>
    <message>
        <source>Previewing…</source>
        <translation>正在预览…</translation>
    </message>
    <message>
        <source>Loading video…</source>
        <translation>正在加载视频…</translation>
    </message>
    <message>
        <source>Cancel export</source>
        <translation>取消导出</translation>
    </message>
    <message>
        <source>Exported to: %1</source>
        <translation>已导出至: %1</translation>
    </message>
    <message>
        <source>Checking device preview permission…</source>
        <translation>正在检查设备预览权限…</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::DeviceKit</name>
    <message>
        <source>Quad</source>
        <translation>四目</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>双目</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::DevicesPage</name>
    <message>
        <source>Devices</source>
        <translation>设备管理</translation>
    </message>
    <message>
        <source>Refresh devices</source>
        <translation>刷新设备</translation>
    </message>
    <message>
        <source>Register device</source>
        <translation>登记设备</translation>
    </message>
    <message>
        <source>Register the serial so uploads resolve the device and collector.</source>
        <translation>登记序列号后，上传时按 SN 认设备并绑定采集员。</translation>
    </message>
    <message>
        <source>No devices yet. Tap Register above.</source>
        <translation>还没有设备，点右上角登记。</translation>
    </message>
    <message>
        <source>No devices bound to this account</source>
        <translation>当前账号没有绑定设备</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::EncryptedPreviewPage</name>
    <message>
        <source>Unable to read</source>
        <translation>读取失败</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>1st</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2nd</source>
        <translation>2</translation>
    </message>
    <message>
        <source>3rd</source>
        <translation>3</translation>
    </message>
    <message>
        <source>4th</source>
        <translation>4</translation>
    </message>
    <message>
        <source>1st–%1</source>
        <translation>1–%1</translation>
    </message>
    <message>
        <source>Keys: Space play/pause · ←/→ seek 5 s · Shift+←/→ one frame · [ ] rate · %1 enlarge the %2 camera from the left · Esc all channels</source>
        <translation>快捷键：空格 播放/暂停 · ←/→ 跳转 5 秒 · Shift+←/→ 逐帧 · [ ] 调整倍速 · %1 放大左起第 %2 路画面 · Esc 显示全部通道</translation>
    </message>
    <message>
        <source>All channels</source>
        <translation>全部通道</translation>
    </message>
    <message>
        <source>Reading and decoding video</source>
        <translation>正在读取并解码视频</translation>
    </message>
    <message>
        <source>Channels ready: %1/%2</source>
        <translation>解码画面: %1/%2</translation>
    </message>
    <message>
        <source>Buffering video…</source>
        <translation>正在缓冲视频…</translation>
    </message>
    <message>
        <source>Playing a preview video</source>
        <translation>正在播放预览视频</translation>
    </message>
    <message>
        <source>Previous segment</source>
        <translation>上一段</translation>
    </message>
    <message>
        <source>Next segment</source>
        <translation>下一段</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Playback rate</source>
        <translation>倍速</translation>
    </message>
    <message>
        <source>Playback position</source>
        <translation>播放位置</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>连续播放</translation>
    </message>
    <message>
        <source>Segment %1  / %2</source>
        <translation>第 %1 段  / %2</translation>
    </message>
    <message>
        <source>Segment</source>
        <translation>分段</translation>
    </message>
    <message>
        <source>Channel %1</source>
        <translation>通道 %1</translation>
    </message>
    <message>
        <source>Unable to play this segment. Check source files.</source>
        <translation>无法播放此分段，请检查文件是否完整</translation>
    </message>
    <message>
        <source>Playback failed. Reopen the preview.</source>
        <translation>播放控制失败，请重新打开预览</translation>
    </message>
    <message>
        <source>Seek failed. Reopen the preview.</source>
        <translation>跳转失败，请重新打开预览</translation>
    </message>
    <message>
        <source>Rate change failed</source>
        <translation>倍速调整失败</translation>
    </message>
    <message>
        <source>Encrypted block authentication failed. Check data integrity and the task key.</source>
        <translation>加密数据认证失败，文件可能损坏或任务密钥不匹配</translation>
    </message>
    <message>
        <source>Source changed or was truncated during preview.</source>
        <translation>预览期间源文件发生变化或已截断</translation>
    </message>
    <message>
        <source>Cannot read source. Choose the folder again to grant access.</source>
        <translation>无法读取源文件，请重新选择目录授权</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Video decoder failed</source>
        <translation>视频解码失败</translation>
    </message>
    <message>
        <source>%1 cannot play: %2</source>
        <translation>%1 无法播放: %2</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::HomeShell</name>
    <message>
        <source>Drop a folder</source>
        <translation>请拖入文件夹</translation>
    </message>
    <message>
        <source>Vantrell Upload</source>
        <translation>Vantrell 上传</translation>
    </message>
    <message>
        <source>New job</source>
        <translation>新建作业</translation>
    </message>
    <message>
        <source>Jobs</source>
        <translation>作业</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>设备管理</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Drop to create a job and identify the capture folder</source>
        <translation>松开以新建作业并识别采集目录</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::JobDetailPage</name>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Upload complete. You can close the app and view processing results on the website.</source>
        <translation>文件已上传，可以关闭 App。后台处理进度和结果请在网页查看。</translation>
    </message>
    <message>
        <source>Current file</source>
        <translation>当前文件</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>Progress %1%</source>
        <translation>进度 %1%</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Retry now</source>
        <translation>立即重试</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>标签</translation>
    </message>
    <message>
        <source>Collector</source>
        <translation>采集员</translation>
    </message>
    <message>
        <source>Device serial</source>
        <translation>设备序列号</translation>
    </message>
    <message>
        <source>Uploaded by</source>
        <translation>上传人</translation>
    </message>
    <message>
        <source>Session folder</source>
        <translation>会话目录</translation>
    </message>
    <message>
        <source>Missing</source>
        <translation>缺项</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Files (%1/%2)</source>
        <translation>文件（%1/%2）</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::LoginPage</name>
    <message>
        <source>Dev code %1</source>
        <translation>开发验证码 %1</translation>
    </message>
    <message>
        <source>Send code</source>
        <translation>获取验证码</translation>
    </message>
    <message>
        <source>Vantrell Upload</source>
        <translation>Vantrell 上传</translation>
    </message>
    <message>
        <source>Retry saved session</source>
        <translation>重试登录连接</translation>
    </message>
    <message>
        <source>Display name</source>
        <translation>显示名</translation>
    </message>
    <message>
        <source>Phone or username</source>
        <translation>手机号或用户名</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>新密码</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>手机号</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>验证码</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <source>Forgot password</source>
        <translation>忘记密码</translation>
    </message>
    <message>
        <source>Creating account…</source>
        <translation>注册中…</translation>
    </message>
    <message>
        <source>Signing in…</source>
        <translation>登录中…</translation>
    </message>
    <message>
        <source>Create account and sign in</source>
        <translation>注册并登录</translation>
    </message>
    <message>
        <source>Reset and sign in</source>
        <translation>重置并登录</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Create account</source>
        <translation>注册账号</translation>
    </message>
    <message>
        <source>SMS</source>
        <translation>验证码</translation>
    </message>
    <message>
        <source>中文</source>
        <extracomment>The button that switches to the other language, which it names in that language.</extracomment>
        <translation>English</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::MainView</name>
    <message>
        <source>Vantrell Upload %1</source>
        <translation>Vantrell 上传 %1</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::NewJobPanel</name>
    <message>
        <source>Choose folder</source>
        <translation>选择目录</translation>
    </message>
    <message>
        <source>Use level 2 label</source>
        <translation>使用二级标签</translation>
    </message>
    <message>
        <source>Drop the session folder here</source>
        <translation>把会话文件夹拖到这里</translation>
    </message>
    <message>
        <source>Or click to choose, or paste a path</source>
        <translation>也可以点选或填写路径</translation>
    </message>
    <message>
        <source>Session folder</source>
        <translation>会话目录</translation>
    </message>
    <message>
        <source>Serial (can type)</source>
        <translation>序列号（可手填）</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>选源</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>认设备</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>选标签</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>上一步</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>Add to queue</source>
        <translation>加入队列</translation>
    </message>
    <message>
        <source>Looking up device…</source>
        <translation>正在认设备…</translation>
    </message>
    <message>
        <source>Device is bound. Upload is allowed.</source>
        <translation>设备已绑定，可以上传</translation>
    </message>
    <message>
        <source>Bind to my account</source>
        <translation>绑定到当前账号</translation>
    </message>
    <message>
        <source>Register device</source>
        <translation>登记设备</translation>
    </message>
    <message>
        <source>Device serial</source>
        <translation>设备序列号</translation>
    </message>
    <message>
        <source>Device model</source>
        <translation>设备型号</translation>
    </message>
    <message>
        <source>Collector</source>
        <translation>采集员</translation>
    </message>
    <message numerus="yes">
        <source>Detected files (%n)</source>
        <translation>
            <numerusform>识别到的文件（%n）</numerusform>
        </translation>
    </message>
    <message>
        <source>Missing: %1</source>
        <translation>缺项: %1</translation>
    </message>
    <message>
        <source>No active labels. Contact an administrator</source>
        <translation>暂无可用标签，请联系管理员</translation>
    </message>
    <message>
        <source>Level 1 label (required)</source>
        <translation>一级标签（必选）</translation>
    </message>
    <message>
        <source>Choose a level 1 label</source>
        <translation>点击选择一级标签</translation>
    </message>
    <message>
        <source>Level 2 label (required)</source>
        <translation>二级标签（必选）</translation>
    </message>
    <message>
        <source>Choose a level 2 label</source>
        <translation>点击选择二级标签</translation>
    </message>
    <message>
        <source>Choose a level 1 label first</source>
        <translation>请先选择一级标签</translation>
    </message>
    <message>
        <source>Level 3 label (optional)</source>
        <translation>三级标签（可选）</translation>
    </message>
    <message>
        <source>Optional; you can add to the queue without this</source>
        <translation>可选，不选也能加入队列</translation>
    </message>
    <message>
        <source>Choose a level 2 label first</source>
        <translation>请先选择二级标签</translation>
    </message>
    <message>
        <source>Session ID</source>
        <translation>会话 ID</translation>
    </message>
    <message>
        <source>Validate data after upload</source>
        <translation>上传后校验数据</translation>
    </message>
    <message>
        <source>Off by default for faster uploads. Computes file digests and queues server validation and QC. You can close the app after upload.</source>
        <translation>默认关闭以加快上传。勾选后额外计算文件摘要，服务端后台校验并质检；上传完成后即可关闭 App。</translation>
    </message>
    <message numerus="yes">
        <source>%n files · %1</source>
        <translation>
            <numerusform>%n 个文件 · %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Hide files</source>
        <translation>收起文件</translation>
    </message>
    <message>
        <source>Show files</source>
        <translation>展开文件</translation>
    </message>
    <message>
        <source>Choose several sessions</source>
        <translation>选择多个会话</translation>
    </message>
    <message>
        <source>Choose several sessions…</source>
        <translation>选择多个会话…</translation>
    </message>
    <message>
        <source>Choose several session folders at once and review them in one table</source>
        <translation>一次选择多个会话文件夹，在一张表中核对</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::PreviewVideoTile</name>
    <message>
        <source>Unavailable</source>
        <translation>无画面</translation>
    </message>
    <message>
        <source>Show all channels</source>
        <translation>显示全部通道</translation>
    </message>
    <message>
        <source>Expand</source>
        <translation>点击放大</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::ProfileEditor</name>
    <message>
        <source>Unable to save. Check your connection and retry.</source>
        <translation>保存失败，请检查网络后重试</translation>
    </message>
    <message>
        <source>Name must be 1–64 characters</source>
        <translation>姓名须为 1～64 字符</translation>
    </message>
    <message>
        <source>Edit profile</source>
        <translation>编辑资料</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>所属组织</translation>
    </message>
    <message>
        <source>No organization assigned</source>
        <translation>未设置组织</translation>
    </message>
    <message>
        <source>Contact a system administrator to change your organization after registration.</source>
        <translation>注册后如需变更组织，请联系系统管理员。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>保存中…</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::QueueModel</name>
    <message>
        <source>Complete</source>
        <translation>齐套</translation>
    </message>
    <message>
        <source>Missing: %1</source>
        <translation>缺项: %1</translation>
    </message>
    <message>
        <source>Collector %1  ·  %2</source>
        <translation>采集员 %1  ·  %2</translation>
    </message>
    <message>
        <source>Enter opens the details, Delete removes the job</source>
        <translation>按 Enter 查看详情，按 Delete 移除</translation>
    </message>
    <message>
        <source>Enter opens the details</source>
        <translation>按 Enter 查看详情</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::QueuePage</name>
    <message>
        <source>No jobs yet. Pick a session folder to start.</source>
        <translation>还没有作业。选择本机会话目录开始。</translation>
    </message>
    <message>
        <source>New job</source>
        <translation>新建作业</translation>
    </message>
    <message>
        <source>Or drop a capture folder or a file from it into this window to create a job</source>
        <translation>也可将采集文件夹或其中的文件拖入窗口，自动新建作业</translation>
    </message>
    <message>
        <source>Jobs</source>
        <translation>作业列表</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Pause the upload before removing it</source>
        <translation>上传中的作业不能移除，请先暂停</translation>
    </message>
    <message>
        <source>Queue actions</source>
        <translation>队列操作</translation>
    </message>
    <message numerus="yes">
        <source>Pause %n selected</source>
        <translation>
            <numerusform>暂停所选 %n 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Resume %n selected</source>
        <translation>
            <numerusform>继续所选 %n 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Retry %n selected</source>
        <translation>
            <numerusform>重试所选 %n 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Remove %n selected…</source>
        <translation>
            <numerusform>移除所选 %n 项…</numerusform>
        </translation>
    </message>
    <message>
        <source>Pause all</source>
        <translation>全部暂停</translation>
    </message>
    <message>
        <source>Resume all</source>
        <translation>全部继续</translation>
    </message>
    <message>
        <source>Retry failed</source>
        <translation>重试失败项</translation>
    </message>
    <message>
        <source>Clear finished</source>
        <translation>清除已完成</translation>
    </message>
    <message>
        <source>Another Vantrell program runs the upload queue. What you do here is sent to it; this window runs the queue again once that program ends.</source>
        <translation>另一个 Vantrell 程序正在运行上传队列。你在这里的操作会发送给它；该程序结束后，本窗口会重新运行队列。</translation>
    </message>
    <message>
        <source>%1 runs the upload queue. What you do here is sent to it; this window runs the queue again once it ends.</source>
        <translation>%1 正在运行上传队列。你在这里的操作会发送给它；它结束后，本窗口会重新运行队列。</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::QueueToolbar</name>
    <message>
        <source>All (%1)</source>
        <translation>全部 (%1)</translation>
    </message>
    <message>
        <source>Active (%1)</source>
        <translation>进行中 (%1)</translation>
    </message>
    <message>
        <source>Failed (%1)</source>
        <translation>失败 (%1)</translation>
    </message>
    <message>
        <source>Finished (%1)</source>
        <translation>已完成 (%1)</translation>
    </message>
    <message>
        <source>Pause all</source>
        <translation>全部暂停</translation>
    </message>
    <message>
        <source>Resume all</source>
        <translation>全部继续</translation>
    </message>
    <message>
        <source>Retry failed</source>
        <translation>重试失败项</translation>
    </message>
    <message>
        <source>Clear finished</source>
        <translation>清除已完成</translation>
    </message>
    <message>
        <source>Queue actions</source>
        <translation>队列操作</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::RegisterDeviceForm</name>
    <message>
        <source>Select device model</source>
        <translation>请选择设备型号</translation>
    </message>
    <message>
        <source>+ Add model</source>
        <translation>＋ 新增型号</translation>
    </message>
    <message>
        <source>Bind to the signed-in account, including administrators. Unassigned devices join your organization; existing organization assignments are retained.</source>
        <translation>绑定到当前登录账号（管理员也可作为采集员上传）。未分配组织的设备归属当前账号所在组织；已分配组织保持不变。</translation>
    </message>
    <message>
        <source>Device model</source>
        <translation>设备型号</translation>
    </message>
    <message>
        <source>Detected from SE4 in the serial</source>
        <translation>已根据 SN 中的 SE4 自动识别</translation>
    </message>
    <message>
        <source>New model name</source>
        <translation>新型号名称</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>厂商</translation>
    </message>
    <message>
        <source>Kit</source>
        <translation>套件</translation>
    </message>
    <message>
        <source>Select kit</source>
        <translation>请选择套件</translation>
    </message>
    <message>
        <source>Device serial</source>
        <translation>设备序列号</translation>
    </message>
    <message>
        <source>Registering…</source>
        <translation>登记中…</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>登记</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::RegisterDeviceSheet</name>
    <message>
        <source>Register device</source>
        <translation>登记设备</translation>
    </message>
    <message>
        <source>Only collectors can register devices</source>
        <translation>只有采集员能登记设备</translation>
    </message>
    <message>
        <source>another collector</source>
        <translation>其他采集员</translation>
    </message>
    <message>
        <source>Device %1 (%2) is bound to %3. Transfer it to %4?

The previous collector will no longer be bound. Historical recordings keep their existing ownership.</source>
        <translation>设备 %1（%2）当前绑定给「%3」。是否转移到当前账号「%4」？

转移后，原采集员将不再绑定此设备，历史采集记录归属保持不变。</translation>
    </message>
    <message>
        <source>Transfer device?</source>
        <translation>确认转移设备</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm transfer</source>
        <translation>确认转移</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::RegistrationOrganizationPicker</name>
    <message>
        <source>Organization</source>
        <translation>所在组织</translation>
    </message>
    <message>
        <source>Loading organizations…</source>
        <translation>正在加载组织…</translation>
    </message>
    <message>
        <source>Select your organization</source>
        <translation>请选择所在组织</translation>
    </message>
    <message>
        <source>Unable to load organizations. Retry; older servers must be upgraded before registration.</source>
        <translation>组织列表加载失败，请重试；旧服务需要升级后才能注册。</translation>
    </message>
    <message>
        <source>Refresh organizations</source>
        <translation>刷新组织列表</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::RemoveJobDialog</name>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Remove this job from the queue? Uploaded data on the server is kept.</source>
        <translation>从队列去掉这条作业？不会删除服务器上已上传的数据。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message numerus="yes">
        <source>Remove these %n jobs from the queue? Running uploads stop. Uploaded data on the server is kept.</source>
        <translation>
            <numerusform>从队列移除这 %n 条作业？正在进行的上传将停止，服务器上已上传的数据会保留。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantrell::gui::SensorChartCard</name>
    <message>
        <source>Acceleration</source>
        <translation>加速度</translation>
    </message>
    <message>
        <source>Angular velocity</source>
        <translation>角速度</translation>
    </message>
    <message>
        <source>Audio waveform</source>
        <translation>音频波形</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>相对幅度</translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>读取中…</translation>
    </message>
    <message>
        <source>No data</source>
        <translation>无数据</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::SettingsPage</name>
    <message>
        <source>System administrator</source>
        <translation>系统管理员</translation>
    </message>
    <message>
        <source>Platform administrator</source>
        <translation>平台管理员</translation>
    </message>
    <message>
        <source>Organization administrator</source>
        <translation>组织管理员</translation>
    </message>
    <message>
        <source>Organization operator</source>
        <translation>组织操作员</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Edit profile</source>
        <translation>编辑资料</translation>
    </message>
    <message>
        <source>Pause uploads and wait for transfers to stop before signing out.</source>
        <translation>请先暂停上传，等待传输停止后再退出。</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>System</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>当前账号</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>手机号</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>所在组织</translation>
    </message>
    <message>
        <source>No organization assigned</source>
        <translation>未设置组织</translation>
    </message>
    <message>
        <source>Previous service history (local only)</source>
        <translation>旧服务作业历史（仅本地）</translation>
    </message>
    <message>
        <source>Not resumed on Quellmark. Create a new job and select its labels to upload again.</source>
        <translation>不会在 Quellmark 自动续传；需要上传时请重新创建作业并选择标签。</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>收起</translation>
    </message>
    <message>
        <source>Expand</source>
        <translation>展开</translation>
    </message>
    <message>
        <source>Previous remote ID: %1</source>
        <translation>旧服务数据编号: %1</translation>
    </message>
    <message>
        <source>No file manager opened the log folder %1</source>
        <translation>无法打开日志文件夹：%1</translation>
    </message>
    <message>
        <source>Diagnostics copied</source>
        <translation>已复制诊断信息</translation>
    </message>
    <message>
        <source>Open log folder</source>
        <translation>打开日志文件夹</translation>
    </message>
    <message>
        <source>Copy diagnostics</source>
        <translation>复制诊断信息</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::SeveralFoldersDialog</name>
    <message>
        <source>Tick every session folder to add; ticks stay when you open other folders. Space ticks, Enter opens a folder, Backspace goes up.</source>
        <translation>勾选要添加的每个会话文件夹；打开其他文件夹时已勾选的仍保留。空格键勾选，回车键打开文件夹，退格键返回上一级。</translation>
    </message>
    <message>
        <source>Up one folder</source>
        <translation>上一级</translation>
    </message>
    <message>
        <source>Folder path</source>
        <translation>文件夹路径</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>No folders here</source>
        <translation>这里没有文件夹</translation>
    </message>
    <message>
        <source>No such folder: %1</source>
        <translation>文件夹不存在：%1</translation>
    </message>
    <message>
        <source>This folder cannot be read. Check the path and permissions.</source>
        <translation>无法读取此文件夹，请检查路径和权限。</translation>
    </message>
    <message>
        <source>Chosen: %1</source>
        <translation>已选：%1</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::SnackBar</name>
    <message>
        <source>Message</source>
        <translation>消息</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::StartupView</name>
    <message>
        <source>Vantrell Upload</source>
        <translation>Vantrell 上传</translation>
    </message>
    <message>
        <source>Startup did not complete. Please retry.</source>
        <translation>启动未完成，请重试。</translation>
    </message>
    <message>
        <source>Loading local settings and restoring your session…</source>
        <translation>正在读取本机配置并恢复登录…</translation>
    </message>
    <message>
        <source>Retry startup</source>
        <translation>重试启动</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::TransferInhibitor</name>
    <message>
        <source>Uploading capture sessions</source>
        <translation>正在上传采集数据</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::UploadLimitRow</name>
    <message>
        <source>Limit upload speed</source>
        <translation>限制上传速度</translation>
    </message>
    <message>
        <source>Upload speed limit in MB/s</source>
        <translation>上传限速（MB/s）</translation>
    </message>
    <message>
        <source>Only during these hours</source>
        <translation>仅在以下时段</translation>
    </message>
    <message>
        <source>Limit starts at</source>
        <translation>限速开始时间</translation>
    </message>
    <message>
        <source>to</source>
        <translation>至</translation>
    </message>
    <message>
        <source>Limit ends at</source>
        <translation>限速结束时间</translation>
    </message>
    <message>
        <source>Shared by all running uploads; changes apply within a second.</source>
        <translation>所有正在进行的上传共用此限速；修改在一秒内生效。</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::UploadNotifier</name>
    <message>
        <source>Upload complete</source>
        <translation>上传完成</translation>
    </message>
    <message>
        <source>Upload failed</source>
        <translation>上传失败</translation>
    </message>
</context>
<context>
    <name>vantrell::gui::VersionRequiredPage</name>
    <message>
        <source>Copy the download link and open it in your browser</source>
        <translation>无法打开浏览器，请复制下载地址</translation>
    </message>
    <message>
        <source>Download link copied</source>
        <translation>已复制下载地址</translation>
    </message>
    <message>
        <source>Vantrell Upload</source>
        <translation>Vantrell 上传</translation>
    </message>
    <message>
        <source>Update required</source>
        <translation>需要升级</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>无法连接</translation>
    </message>
    <message>
        <source>Connect to the service and complete the version check to continue. Your session and upload queue are retained.</source>
        <translation>连接服务端并完成版本检查后才能继续。登录信息和上传队列已保留。</translation>
    </message>
    <message>
        <source>Update uploader to continue</source>
        <translation>请升级上传工具</translation>
    </message>
    <message>
        <source>Current version: %1. Minimum supported: %2. Update before continuing.</source>
        <translation>当前版本 %1，服务端最低支持 %2。升级后才能继续使用。</translation>
    </message>
    <message>
        <source>Unable to check supported version</source>
        <translation>无法检查支持的版本</translation>
    </message>
    <message>
        <source>Checking supported version…</source>
        <translation>正在检查支持的版本…</translation>
    </message>
    <message>
        <source>Open download page</source>
        <translation>打开下载页面</translation>
    </message>
    <message>
        <source>Download link</source>
        <translation>下载地址</translation>
    </message>
    <message>
        <source>Copy download link</source>
        <translation>复制下载地址</translation>
    </message>
    <message>
        <source>Check again</source>
        <translation>重新检查</translation>
    </message>
    <message>
        <source>Service address</source>
        <translation>服务地址</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>重新连接</translation>
    </message>
</context>
</TS>
