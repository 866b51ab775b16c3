#include "bench/soak/fault_plan.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vn::bench::soak {

std::string_view nameOf(FaultKind kind) {
  switch (kind) {
    case FaultKind::KickOut: return "kick-out";
    case FaultKind::Disconnect: return "disconnect status";
    case FaultKind::Maintenance: return "maintenance";
    case FaultKind::Silent: return "silent server";
    case FaultKind::Drop: return "dropped connection";
    case FaultKind::RefusedLogins: return "refused logins";
    case FaultKind::PageLoadsFail: return "failing page loads";
    case FaultKind::BrowserKill: return "killed browser";
    case FaultKind::RendererCrash: return "crashed renderer";
    case FaultKind::Ban: return "ban";
    case FaultKind::ProgramKill: return "program killed";
  }
  return "?";
}

const std::vector<FaultKind>& allKinds() {
  static const std::vector<FaultKind> kinds = {
      FaultKind::KickOut,      FaultKind::Disconnect,    FaultKind::Maintenance, FaultKind::Silent,
      FaultKind::Drop,         FaultKind::RefusedLogins, FaultKind::PageLoadsFail, FaultKind::BrowserKill,
      FaultKind::RendererCrash, FaultKind::Ban,          FaultKind::ProgramKill};
  return kinds;
}

bool serverSide(FaultKind kind) {
  return kind == FaultKind::KickOut || kind == FaultKind::Disconnect || kind == FaultKind::Maintenance ||
         kind == FaultKind::Ban;
}

std::vector<PlannedFault> planFaults(uint64_t seed, double phaseSeconds, double everySeconds, double tailSeconds) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> jitter(0.75, 1.25);
  const std::vector<FaultKind> bag = {FaultKind::KickOut,      FaultKind::Disconnect,    FaultKind::Maintenance,
                                      FaultKind::Silent,       FaultKind::Drop,          FaultKind::RefusedLogins,
                                      FaultKind::PageLoadsFail, FaultKind::BrowserKill,  FaultKind::RendererCrash};
  std::vector<FaultKind> drawn;
  std::vector<PlannedFault> out;
  const double end = phaseSeconds - tailSeconds;
  for (double at = everySeconds * jitter(rng) / 2; at < end; at += everySeconds * jitter(rng)) {
    if (drawn.empty()) {
      drawn = bag;
      std::shuffle(drawn.begin(), drawn.end(), rng);
    }
    out.push_back({at, drawn.back()});
    drawn.pop_back();
  }
  // Both fall between two others; the kill leaves the rest of the phase to watch the way back.
  out.push_back({phaseSeconds / 3, FaultKind::Ban});
  if (phaseSeconds >= 120) out.push_back({phaseSeconds * 0.6, FaultKind::ProgramKill});
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.atSeconds < b.atSeconds; });
  keepOutagesAwayFromTheKill(out);
  spaceOutOutages(out);
  return out;
}

// An outage fails every account's page loads, not only its own account's, for kOutageSeconds:
// one every ~20 s × 9 kinds would keep the pages failing a good part of a long run, which no
// single fault's ideal accounts for. Outages closer than kOutageSpacingSeconds to the previous
// one become dropped connections.
void spaceOutOutages(std::vector<PlannedFault>& plan) {
  double last = -kOutageSpacingSeconds;
  for (auto& f : plan) {
    if (f.kind != FaultKind::PageLoadsFail) continue;
    if (f.atSeconds - last < kOutageSpacingSeconds) {
      f.kind = FaultKind::Drop;
    } else {
      last = f.atSeconds;
    }
  }
}

// A page-load outage fails every start in it, not only its own account's: one that overlaps the
// restart after the program kill would fail the resumed starts as well, which no single fault's
// ideal accounts for. The outage trades places with the nearest fault outside that window.
void keepOutagesAwayFromTheKill(std::vector<PlannedFault>& plan) {
  auto kill = std::ranges::find(plan, FaultKind::ProgramKill, &PlannedFault::kind);
  if (kill == plan.end()) return;
  const double from = kill->atSeconds - kOutageSeconds;
  const double to = kill->atSeconds + kResumeWindowSeconds;
  auto near = [&](const PlannedFault& f) { return f.atSeconds >= from && f.atSeconds <= to; };
  for (auto& outage : plan) {
    if (outage.kind != FaultKind::PageLoadsFail || !near(outage)) continue;
    PlannedFault* swap = nullptr;
    for (auto& other : plan) {
      if (near(other) || other.kind == FaultKind::Ban || other.kind == FaultKind::ProgramKill ||
          other.kind == FaultKind::PageLoadsFail) {
        continue;
      }
      if (!swap || std::abs(other.atSeconds - outage.atSeconds) < std::abs(swap->atSeconds - outage.atSeconds)) {
        swap = &other;
      }
    }
    if (swap) std::swap(outage.kind, swap->kind);
  }
}

double IdealPolicy::ownSideWait(int account, double closeAt) {
  if (static_cast<size_t>(account) >= ownCloses_.size()) ownCloses_.resize(account + 1);
  auto& closes = ownCloses_[account];
  const auto repeats = std::count_if(closes.begin(), closes.end(), [&](double t) { return closeAt - t < 3600; });
  closes.push_back(closeAt);
  return std::min(interval_, kOwnSideFirstWaitSeconds * std::pow(2.0, static_cast<double>(repeats)));
}

std::optional<double> IdealPolicy::recovery(int account, FaultKind kind, double at) {
  switch (kind) {
    case FaultKind::Ban: return std::nullopt;
    case FaultKind::KickOut:
    case FaultKind::Disconnect:
    case FaultKind::Maintenance:  // the interval outlasts the refused logins
      return interval_ + start_;
    case FaultKind::Silent: {
      const double detected = kSilenceLimitSeconds + kLinkWatchTickSeconds / 2;
      return detected + ownSideWait(account, at + detected) + start_;
    }
    case FaultKind::Drop:
    case FaultKind::BrowserKill:
    case FaultKind::RendererCrash:
      return ownSideWait(account, at) + start_;
    case FaultKind::ProgramKill:  // the caller adds the restart and the account's stagger
      return start_;
    case FaultKind::RefusedLogins: {
      const double loginAt = ownSideWait(account, at) + start_;
      return loginAt < kOutageSeconds ? loginAt + interval_ + start_ : loginAt;
    }
    case FaultKind::PageLoadsFail: {
      const double retryAt = ownSideWait(account, at);
      if (retryAt >= kOutageSeconds) return retryAt + start_;
      const double timedOut = retryAt + kLoginTimeoutSeconds;
      return timedOut + ownSideWait(account, at + timedOut) + start_;
    }
  }
  return std::nullopt;
}

}  // namespace vn::bench::soak
