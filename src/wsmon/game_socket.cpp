#include "wsmon/game_socket.h"

namespace vn::wsmon {

void GameSocketFollower::opened(std::string_view requestId, std::string_view url) {
  openUrls_.insert_or_assign(std::string(requestId), std::string(url));
  // The game reconnecting: followed at once, so that this socket failing too is a drop even
  // when it never carried a frame.
  if (pending_ && !url.empty() && url == followedUrl_) follow(requestId);
}

void GameSocketFollower::gameFrame(std::string_view requestId) {
  if (requestId == followed_) return;
  follow(requestId);
}

void GameSocketFollower::follow(std::string_view requestId) {
  followed_.assign(requestId);
  auto it = openUrls_.find(followed_);
  if (it != openUrls_.end()) followedUrl_ = it->second;
  pending_ = false;
}

std::optional<uint64_t> GameSocketFollower::closed(std::string_view requestId) {
  openUrls_.erase(std::string(requestId));
  if (followed_.empty() || requestId != followed_) return std::nullopt;
  followed_.clear();
  pending_ = true;
  return ++drops_;
}

void GameSocketFollower::navigated() {
  followed_.clear();
  followedUrl_.clear();
  pending_ = false;
}

}  // namespace vn::wsmon
