"""What the updater shows and where it looks: captions, the texts of its
message boxes and label, and the path of the release on the update server.
Byte for byte as the program shows them."""

CAPTION = "Quenlark 升级程序 V1.0"
CHECK_BUTTON = "检查更新"
# The message boxes' caption: the application's title, from the program's
# file name update.exe.
BOX_CAPTION = "update"

CHECK_NETWORK_ERROR = "网络连接出错，请稍候再试!"
NEW_VERSION_FOUND = "发现新版本，开始更新"
ALREADY_NEWEST = "您当前的软件是最新版本，不需要进行更新"
DOWNLOAD_NETWORK_ERROR = "网络出错，更新失败，请稍候更新！!"
DOWNLOAD_DONE = "下载所需的更新文件成功，如果您开启了主程序，升级程序将关闭主程序进行软件更新"
INSTALL_FAILED = "更新失败，请稍候更新！"
UPDATE_SUCCEEDED = "软件更新成功，程序将重新启动"
# A signing updater's refusals.
MANIFEST_CHECK_FAILED = "更新信息校验失败，已停止更新！"
FILE_CHECK_FAILED = "更新文件校验失败，已停止更新！"


def download_label(total, done):
    """The label's text once `done` of `total` files are downloaded."""
    return f"本次总共需要下载文件{total}个，已经下载{done}个"


# The release's folder below the server's document root, and its manifest.
BASE_PATH = "quorvicomdata/update/tolvier"
MANIFEST_PATH = "/" + BASE_PATH + "/update.ini"
MAIN_PROGRAM = "Tolvier.exe"
UPDATER = "update.exe"
