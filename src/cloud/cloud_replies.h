#pragma once
// The cloud service's replies decoded from their bytes, apart from the calls that fetch them,
// so each decoder can be fed anything (tests, fuzzing). The service is an outside party: every
// reader here takes whatever arrives, never throws, and keeps only values of the named type
// and range.
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cloud/cloud_client.h"
#include "cloud/cloud_types.h"

namespace vn::cloud {

// The common envelope; a body that is no JSON object leaves it empty.
Envelope decodeEnvelope(std::string_view body);

// The refusal a reply stands for (status 400 or more, or success not true): the service's
// message, "未登录", the body (200 bytes at most) or the status phrase, with the status and the
// envelope's code. None for an accepted reply.
std::optional<Error> envelopeRefusal(const Envelope& env, std::string_view body, int status);

// The user of a sign-in or "me" reply: the payload user, else data. "服务端未返回数据" without a
// payload, "解析响应失败: …" for one that is no object.
Result<User> decodeUserReply(const Envelope& env);

// The package list reply: the packages as published, or the refusal (message, else the body,
// else the status phrase). Download addresses are not checked here.
Result<std::vector<Package>> decodePackageList(int status, std::string_view body);

}  // namespace vn::cloud
