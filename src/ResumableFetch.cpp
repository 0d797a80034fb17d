#include "ResumableFetch.hpp"

namespace signed_manifest {

TResumableFetch::TResumableFetch(platform::TDownloadFile& file, const FileDigest& expected)
    : file_(file), expected_(expected) {
  check_.emplace(expected_);
  // Bytes that an earlier run kept are checked with those still to come;
  // more of them than the file has are of no use.
  try {
    pieced_ = file_.TakeUpKept(
                  [this](const char* data, std::size_t size) { check_->Take(data, size); }) > 0;
  } catch (const EFileCheckFailed&) {
    StartOver();
  }
}

void TResumableFetch::Try(platform::TIdHTTP& http, const std::string& url) {
  if (Held() == expected_.size && Held() > 0) return;
  // The check has taken exactly the bytes held: whatever drops bytes starts
  // it over too, or (a failed write) ends the download.
  const bool fresh = Held() == 0;
  try {
    http.Get(url, *this, platform::TIdHTTP::TRange{Held(), validator_});
  } catch (const platform::HttpRangeError&) {
    StartOver();
    throw;
  } catch (...) {
    // A whole answer, even one cut short, names the version the bytes
    // held belong to.
    if (fresh || http.Response.ResponseCode == 200) validator_ = http.Response.Validator;
    throw;
  }
  if (fresh || http.Response.ResponseCode == 200) validator_ = http.Response.Validator;
}

void TResumableFetch::StartOver() {
  file_.Discard();
  check_.emplace(expected_);
  validator_.clear();
  pieced_ = false;
}

void TResumableFetch::Write(const char* data, std::size_t size) {
  check_->Take(data, size);
  file_.Write(data, size);
}

void TResumableFetch::StartAt(std::uint64_t offset) {
  if (offset == 0) {
    StartOver();
  } else {
    pieced_ = true;
  }
}

}  // namespace signed_manifest
