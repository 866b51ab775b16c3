#include "app/cloud_operations.h"

#include "base/log.h"

namespace vn::app {
namespace {

// Calls work(desktop) once the components exist; otherwise the readiness error.
template <class F>
auto withDesktop(const ReadyDesktop& ready, F&& work) -> decltype(work(std::declval<desktop::Desktop&>())) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return work(**svc);
}

}  // namespace

void bindCloudOperations(OperationTable& ops, ReadyDesktop ready) {
  ops.add("GetClientSettings", [ready](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("GetClientSettings", args); !none) return fail(none.error());
    return withDesktop(ready, [](desktop::Desktop& d) -> Result<Json> { return d.clientSettings().Get(); });
  });
  ops.add("SetBrowserSetting", [ready](const Json& args) -> Result<Json> {
    auto kind = readArguments<std::string>("SetBrowserSetting", args);
    if (!kind) return fail(kind.error());
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      if (auto r = d.clientSettings().SetBrowser(std::get<0>(*kind)); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("SetAppModeSetting", [ready](const Json& args) -> Result<Json> {
    auto on = readArguments<bool>("SetAppModeSetting", args);
    if (!on) return fail(on.error());
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      if (auto r = d.clientSettings().SetAppMode(std::get<0>(*on)); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("SignIn", [ready](const Json& args) -> Result<Json> {
    auto read = readArguments<std::string, std::string, bool>("SignIn", args);
    if (!read) return fail(read.error());
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      const auto& [user, password, remember] = *read;
      logf("[授权] 登录请求: {}（记住密码={}）", user, remember);
      if (auto r = d.cloudSession().Login(user, password, remember); !r) {
        logf("[授权] 登录失败: {}", r.error());
        return fail(r.error());
      }
      return Json(nullptr);
    });
  });
  ops.add("SignOut", [ready](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("SignOut", args); !none) return fail(none.error());
    return withDesktop(ready, [](desktop::Desktop& d) -> Result<Json> {
      logf("[授权] 退出登录");
      if (auto r = d.cloudSession().Logout(); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("GetSignInStatus", [ready](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("GetSignInStatus", args); !none) return fail(none.error());
    return withDesktop(ready, [](desktop::Desktop& d) -> Result<Json> { return cloud::toJson(d.cloudSession().Status()); });
  });
  ops.add("SetServerURL", [ready](const Json& args) -> Result<Json> {
    auto address = readArguments<std::string>("SetServerURL", args);
    if (!address) return fail(address.error());
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      const std::string& url = std::get<0>(*address);
      logf("[授权] 设置服务器地址: {}", url);
      if (auto r = d.cloudSession().SetServerURL(url); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("SyncAccounts", [ready](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("SyncAccounts", args); !none) return fail(none.error());
    return withDesktop(ready, [](desktop::Desktop& d) -> Result<Json> {
      logf("[同步] 手动触发");
      auto r = d.accountSync().SyncAccounts();
      if (!r) return fail(r.error());
      return Json(r->toJson());
    });
  });
  bindDeletedElsewhereOperations(ops, ready);
}

// The user's answers about accounts deleted on another machine and about a damaged record of
// pending deletions.
void bindDeletedElsewhereOperations(OperationTable& ops, ReadyDesktop ready) {
  ops.add("RemoveDeletedElsewhere", [ready](const Json& args) -> Result<Json> {
    auto read = readArguments<std::string, bool>("RemoveDeletedElsewhere", args);
    if (!read) return fail(read.error());
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      const auto& [id, deleteProfile] = *read;
      logf("[RemoveDeletedElsewhere] 收到请求: {}", id);
      if (auto r = d.accountSync().RemoveDeletedElsewhere(id, deleteProfile); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("KeepDeletedElsewhere", [ready](const Json& args) -> Result<Json> {
    auto read = readArguments<std::string>("KeepDeletedElsewhere", args);
    if (!read) return fail(read.error());
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      const std::string& id = std::get<0>(*read);
      logf("[KeepDeletedElsewhere] 收到请求: {}", id);
      if (auto r = d.accountSync().KeepDeletedElsewhere(id); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("AcknowledgeSyncNotice", [ready](const Json& args) -> Result<Json> {
    auto read = readArguments<std::string>("AcknowledgeSyncNotice", args);
    if (!read) return fail(read.error());
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      if (auto r = d.accountSync().AcknowledgeNotice(std::get<0>(*read)); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
}

}  // namespace vn::app
