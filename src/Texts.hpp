// Every text a person sees from the updater, in one place, spelled exactly
// as the product has them. UTF-8, the one encoding of every text a person
// reads (see platform/SystemText.hpp).
#pragma once

#include <cstddef>
#include <string>

namespace texts {

inline constexpr char kWindowCaption[] = "Quenlark 升级程序 V1.0";
inline constexpr char kCheckButton[] = "检查更新";

// The version check.
inline constexpr char kCheckNetworkError[] = "网络连接出错，请稍候再试!";
inline constexpr char kNewVersionFound[] = "发现新版本，开始更新";
inline constexpr char kAlreadyNewest[] = "您当前的软件是最新版本，不需要进行更新";

// The download.
inline constexpr char kDownloadNetworkError[] = "网络出错，更新失败，请稍候更新！!";
inline constexpr char kLabelTotal[] = "本次总共需要下载文件";
inline constexpr char kLabelDownloaded[] = "个，已经下载";
inline constexpr char kLabelUnit[] = "个";
/// The download label: `announced_count` files to fetch in all, the first
/// `file_number` of them fetched. Never fails beyond std::bad_alloc.
inline std::string DownloadLabel(long long announced_count, std::size_t file_number) {
  return kLabelTotal + std::to_string(announced_count) + kLabelDownloaded +
         std::to_string(file_number) + kLabelUnit;
}
/// Raised before the first request when a listed name would leave the
/// update folder or the program folder; followed by the entry, as "up3=..\x".
inline constexpr char kUnsafeListedName[] = "更新文件列表中有不安全的文件名，更新已停止：";

// A signing updater (built with public keys): a manifest without a valid
// signature, and a file that differs from its signed size or SHA-256.
inline constexpr char kManifestCheckFailed[] = "更新信息校验失败，已停止更新！";
inline constexpr char kFileCheckFailed[] = "更新文件校验失败，已停止更新！";

/// A signing updater's label while it waits to try a broken download again:
/// "网络出错，8秒后重试", the seconds left counting down.
inline constexpr char kLabelRetryBefore[] = "网络出错，";
inline constexpr char kLabelRetryAfter[] = "秒后重试";
inline std::string RetryLabel(long long seconds_left) {
  return kLabelRetryBefore + std::to_string(seconds_left) + kLabelRetryAfter;
}

// The installation.
inline constexpr char kDownloadDone[] =
    "下载所需的更新文件成功，如果您开启了主程序，升级程序将关闭主程序进行软件更新";
inline constexpr char kInstallFailed[] = "更新失败，请稍候更新！";
inline constexpr char kUpdateSucceeded[] = "软件更新成功，程序将重新启动";

}  // namespace texts
