#include "engine/growth.h"

#include <algorithm>

namespace quenmarl {

void GrowthHistory::PushBack(const GrowthPoint& point) {
    if (count_ < ring_.size()) {
        std::size_t at = head_ + count_;
        if (at >= ring_.size()) at -= ring_.size();
        ring_[at] = point;
        ++count_;
    } else if (ring_.size() < kCapacity) {
        // Grow in steps, never past the capacity: straighten the ring first, so it is one run again.
        std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.end());
        head_ = 0;
        if (ring_.size() == ring_.capacity()) ring_.reserve(std::min(kCapacity, std::max<std::size_t>(8, 2 * ring_.size())));
        ring_.push_back(point);
        ++count_;
    } else {
        ring_[head_] = point;  // full: the oldest goes
        if (++head_ == ring_.size()) head_ = 0;
    }
}

void GrowthHistory::Add(const GrowthPoint& point, std::uint64_t keepMs) {
    const std::uint64_t spacing = keepMs / kCapacity;
    if (count_ != 0 && point.tick < At(count_ - 1).tick) return;  // the tick never runs back; ignore if it did
    if (count_ >= 2 && point.tick - At(count_ - 2).tick < spacing) {
        std::size_t at = head_ + count_ - 1;
        if (at >= ring_.size()) at -= ring_.size();
        ring_[at] = point;
    } else {
        PushBack(point);
    }
    while (count_ > 1 && point.tick - At(0).tick > keepMs) {
        if (++head_ == ring_.size()) head_ = 0;
        --count_;
    }
}

std::optional<GrowthRates> GrowthHistory::Rates(std::uint64_t windowMs) const {
    if (count_ < 2) return std::nullopt;
    const GrowthPoint& newest = At(count_ - 1);
    std::size_t first = count_ - 1;
    while (first > 0 && newest.tick - At(first - 1).tick <= windowMs) --first;
    if ((newest.tick - At(first).tick) * 2 < windowMs) return std::nullopt;

    // Times relative to the newest sample and values relative to the oldest one in the window keep
    // the sums small, so the differences below lose nothing that matters.
    const GrowthPoint& base = At(first);
    double st = 0, stt = 0, sh = 0, sth = 0, sp = 0, stp = 0, sg = 0, stg = 0, su = 0, stu = 0;
    for (std::size_t i = first; i < count_; ++i) {
        const GrowthPoint& p = At(i);
        const double t = -static_cast<double>(newest.tick - p.tick);
        const double h = static_cast<double>(p.handles) - static_cast<double>(base.handles);
        const double m = static_cast<double>(p.privateBytes) - static_cast<double>(base.privateBytes);
        const double g = static_cast<double>(p.gdiObjects) - static_cast<double>(base.gdiObjects);
        const double u = static_cast<double>(p.userObjects) - static_cast<double>(base.userObjects);
        st += t;
        stt += t * t;
        sh += h;
        sth += t * h;
        sp += m;
        stp += t * m;
        sg += g;
        stg += t * g;
        su += u;
        stu += t * u;
    }
    const double n = static_cast<double>(count_ - first);
    const double spread = n * stt - st * st;  // > 0: the samples span some time
    constexpr double kMsPerHour = 3600000.0;
    constexpr double kBytesPerMB = 1048576.0;
    auto perHour = [&](double sy, double sty) { return (n * sty - st * sy) / spread * kMsPerHour; };
    return GrowthRates{perHour(sh, sth), perHour(sp, stp) / kBytesPerMB, perHour(sg, stg), perHour(su, stu)};
}

void GrowthTracker::Update(const EnabledRules& rules, const std::vector<ProcessSample>& samples,
                           const std::vector<bool>& measured, std::uint64_t now,
                           std::vector<const GrowthHistory*>& tracked) {
    tracked.assign(samples.size(), nullptr);
    if (!rules.AnyGrowth()) {
        histories_.clear();
        return;
    }
    const std::uint64_t poll = ++poll_;
    const std::uint64_t keepMs = rules.LongestGrowthWindowMs();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ProcessSample& s = samples[i];
        if (i >= measured.size() || !measured[i] || !rules.GrowthCovers(s.name)) continue;
        auto [found, fresh] = histories_.try_emplace(s.pid, Entry{GrowthHistory(s.creationTime), poll});
        Entry& entry = found->second;
        // The same id for another process: its history starts anew.
        if (!fresh && entry.history.CreationTime() != s.creationTime) entry.history = GrowthHistory(s.creationTime);
        entry.poll = poll;
        entry.history.Add({now, s.privateBytes, s.handleCount, s.gdiObjects, s.userObjects}, keepMs);
        tracked[i] = &entry.history;
    }
    std::erase_if(histories_, [poll](const auto& item) { return item.second.poll != poll; });
}

}  // namespace quenmarl
