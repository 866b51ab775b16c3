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
    if (!args.empty()) return failf("调用 GetClientSettings 需要 0 个参数，收到 {} 个", args.size());
    return withDesktop(ready, [](desktop::Desktop& d) -> Result<Json> { return d.clientSettings().Get(); });
  });
  ops.add("SetBrowserSetting", [ready](const Json& args) -> Result<Json> {
    if (args.size() != 1 || !args[0].is_string()) return fail("调用 SetBrowserSetting 需要 1 个文本参数");
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      if (auto r = d.clientSettings().SetBrowser(args[0].get<std::string>()); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("SetAppModeSetting", [ready](const Json& args) -> Result<Json> {
    if (args.size() != 1 || !args[0].is_boolean()) return fail("调用 SetAppModeSetting 需要 1 个布尔参数");
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      if (auto r = d.clientSettings().SetAppMode(args[0].get<bool>()); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("SignIn", [ready](const Json& args) -> Result<Json> {
    if (args.size() != 3 || !args[0].is_string() || !args[1].is_string() || !args[2].is_boolean()) {
      return fail("调用 SignIn 需要账号、密码和是否记住密码");
    }
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      const std::string user = args[0].get<std::string>();
      const bool remember = args[2].get<bool>();
      logf("[授权] 登录请求: {}（记住密码={}）", user, remember);
      if (auto r = d.cloudSession().Login(user, args[1].get<std::string>(), remember); !r) {
        logf("[授权] 登录失败: {}", r.error());
        return fail(r.error());
      }
      return Json(nullptr);
    });
  });
  ops.add("SignOut", [ready](const Json&) -> Result<Json> {
    return withDesktop(ready, [](desktop::Desktop& d) -> Result<Json> {
      logf("[授权] 退出登录");
      if (auto r = d.cloudSession().Logout(); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("GetSignInStatus", [ready](const Json&) -> Result<Json> {
    return withDesktop(ready, [](desktop::Desktop& d) -> Result<Json> { return cloud::toJson(d.cloudSession().Status()); });
  });
  ops.add("SetServerURL", [ready](const Json& args) -> Result<Json> {
    if (args.size() != 1 || !args[0].is_string()) return fail("调用 SetServerURL 需要 1 个文本参数");
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      logf("[授权] 设置服务器地址: {}", args[0].get<std::string>());
      if (auto r = d.cloudSession().SetServerURL(args[0].get<std::string>()); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("SyncAccounts", [ready](const Json&) -> Result<Json> {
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
    if (args.size() != 2 || !args[0].is_string() || !args[1].is_boolean()) {
      return fail("调用 RemoveDeletedElsewhere 需要账号 ID 和是否同时删除浏览器数据");
    }
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      const std::string id = args[0].get<std::string>();
      logf("[RemoveDeletedElsewhere] 收到请求: {}", id);
      if (auto r = d.accountSync().RemoveDeletedElsewhere(id, args[1].get<bool>()); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("KeepDeletedElsewhere", [ready](const Json& args) -> Result<Json> {
    if (args.size() != 1 || !args[0].is_string()) return fail("调用 KeepDeletedElsewhere 需要账号 ID");
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      const std::string id = args[0].get<std::string>();
      logf("[KeepDeletedElsewhere] 收到请求: {}", id);
      if (auto r = d.accountSync().KeepDeletedElsewhere(id); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
  ops.add("AcknowledgeSyncNotice", [ready](const Json& args) -> Result<Json> {
    if (args.size() != 1 || !args[0].is_string()) return fail("调用 AcknowledgeSyncNotice 需要提示的种类");
    return withDesktop(ready, [&](desktop::Desktop& d) -> Result<Json> {
      if (auto r = d.accountSync().AcknowledgeNotice(args[0].get<std::string>()); !r) return fail(r.error());
      return Json(nullptr);
    });
  });
}

}  // namespace vn::app
