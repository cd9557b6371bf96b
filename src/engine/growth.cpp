#include "engine/growth.h"

#include <algorithm>

namespace quenmarl {

void GrowthHistory::Sums::Take(const GrowthPoint& p, std::uint64_t base, int sign) {
    const __int128 dt = static_cast<__int128>(p.tick - base) * sign;
    const __int128 values[4] = {p.handles, p.privateBytes, p.gdiObjects, p.userObjects};
    n += sign;
    t += dt;
    tt += dt * static_cast<__int128>(p.tick - base);
    for (int k = 0; k < 4; ++k) {
        y[k] += values[k] * sign;
        ty[k] += dt * values[k];
    }
}

void GrowthHistory::PushBack(const GrowthPoint& point) {
    if (count_ < ring_.size()) {
        ring_[Slot(count_)] = point;
        ++count_;
    } else if (ring_.size() < kCapacity) {
        // Grow in steps, never past the capacity: straighten the ring first, so it is one run again.
        std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.end());
        head_ = 0;
        if (ring_.size() == ring_.capacity()) ring_.reserve(std::min(kCapacity, std::max<std::size_t>(8, 2 * ring_.size())));
        ring_.push_back(point);
        ++count_;
    } else {
        sums_.Take(ring_[head_], base_, -1);  // full: the oldest goes
        ring_[head_] = point;
        if (++head_ == ring_.size()) head_ = 0;
    }
    sums_.Take(point, base_, +1);
}

void GrowthHistory::Add(const GrowthPoint& point, std::uint64_t keepMs) {
    const std::uint64_t spacing = keepMs / kCapacity;
    if (count_ == 0) base_ = point.tick;
    if (count_ != 0 && point.tick < At(count_ - 1).tick) return;  // the tick never runs back; ignore if it did
    if (count_ >= 2 && point.tick - At(count_ - 2).tick < spacing) {
        GrowthPoint& newest = ring_[Slot(count_ - 1)];
        sums_.Take(newest, base_, -1);
        newest = point;
        sums_.Take(point, base_, +1);
    } else {
        PushBack(point);
    }
    while (count_ > 1 && point.tick - At(0).tick > keepMs) {
        sums_.Take(At(0), base_, -1);
        if (++head_ == ring_.size()) head_ = 0;
        --count_;
    }
}

std::optional<GrowthRates> GrowthHistory::Rates(std::uint64_t windowMs) const {
    if (count_ < 2) return std::nullopt;
    const GrowthPoint& newest = At(count_ - 1);
    // The oldest sample in the window; ticks rise along the ring. Mostly it is the oldest held.
    std::size_t first = 0, last = newest.tick - At(0).tick <= windowMs ? 0 : count_ - 1;
    while (first < last) {
        const std::size_t mid = first + (last - first) / 2;
        if (newest.tick - At(mid).tick <= windowMs)
            last = mid;
        else
            first = mid + 1;
    }
    if ((newest.tick - At(first).tick) * 2 < windowMs) return std::nullopt;
    constexpr double kMsPerHour = 3600000.0;
    constexpr double kBytesPerMB = 1048576.0;

    if (first == 0) {
        // Every sample held: slope = (n Sum(t y) - Sum(t) Sum(y)) / (n Sum(t t) - Sum(t)^2), exact in
        // integers up to the one division.
        const Sums& u = sums_;
        const double spread = static_cast<double>(u.n * u.tt - u.t * u.t);  // > 0: the samples span some time
        auto perHour = [&](int k) { return static_cast<double>(u.n * u.ty[k] - u.t * u.y[k]) / spread * kMsPerHour; };
        return GrowthRates{perHour(0), perHour(1) / kBytesPerMB, perHour(2), perHour(3)};
    }

    // Least squares: slope = (n Sum(t y) - Sum(t) Sum(y)) / (n Sum(t t) - Sum(t)^2). Times relative to
    // the newest sample and values relative to the oldest one in the window keep the sums small; the
    // differences are taken in integers. Ten independent sums in one pass over the window.
    const GrowthPoint& base = At(first);
    const std::int64_t h0 = base.handles, p0 = static_cast<std::int64_t>(base.privateBytes), g0 = base.gdiObjects,
                       u0 = base.userObjects;
    double st = 0, stt = 0, sh = 0, sth = 0, sp = 0, stp = 0, sg = 0, stg = 0, su = 0, stu = 0;
    auto add = [&](const GrowthPoint* points, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const GrowthPoint& q = points[i];
            const double t = -static_cast<double>(static_cast<std::int64_t>(newest.tick - q.tick));
            const double h = static_cast<double>(std::int64_t{q.handles} - h0);
            const double m = static_cast<double>(static_cast<std::int64_t>(q.privateBytes) - p0);
            const double g = static_cast<double>(std::int64_t{q.gdiObjects} - g0);
            const double u = static_cast<double>(std::int64_t{q.userObjects} - u0);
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
    };
    // The window is one or two runs of the ring.
    const std::size_t begin = Slot(first);
    const std::size_t n = count_ - first;
    const std::size_t run = std::min(n, ring_.size() - begin);
    add(ring_.data() + begin, run);
    add(ring_.data(), n - run);

    const double count = static_cast<double>(n);
    const double spread = count * stt - st * st;  // > 0: the samples span some time
    auto perHour = [&](double sy, double sty) { return (count * sty - st * sy) / spread * kMsPerHour; };
    return GrowthRates{perHour(sh, sth), perHour(sp, stp) / kBytesPerMB, perHour(sg, stg), perHour(su, stu)};
}

void GrowthTracker::CheckLayout(const EnabledRules& rules) {
    const auto& entries = rules.Entries();
    bool same = layout_.size() == entries.size();
    for (std::size_t i = 0; same && i < entries.size(); ++i) {
        same = layout_[i].first == entries[i].rule->processPattern && layout_[i].second == entries[i].growthSeries;
    }
    if (same) return;
    layout_.clear();
    for (const EnabledRules::Entry& e : entries) layout_.emplace_back(e.rule->processPattern, e.growthSeries);
    ++generation_;
}

void GrowthTracker::Update(const EnabledRules& rules, const std::vector<ProcessSample>& samples,
                           const std::vector<bool>& measured, std::uint64_t now,
                           std::vector<const TrackedProcess*>& tracked) {
    tracked.assign(samples.size(), nullptr);
    if (!rules.AnyGrowth()) {
        processes_.clear();
        return;
    }
    CheckLayout(rules);
    const std::uint64_t poll = ++poll_;
    const std::uint64_t keepMs = rules.LongestGrowthWindowMs();
    const auto& entries = rules.Entries();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ProcessSample& s = samples[i];
        if (i >= measured.size() || !measured[i]) continue;
        auto found = processes_.find(s.pid);
        // The same id for another process: its history starts anew.
        if (found != processes_.end() && found->second.process.history.CreationTime() != s.creationTime) {
            processes_.erase(found);
            found = processes_.end();
        }
        if (found == processes_.end()) {
            if (!rules.GrowthCovers(s.name)) continue;
            found = processes_.try_emplace(s.pid, Entry{TrackedProcess(s.creationTime), poll, 0}).first;
        }
        Entry& entry = found->second;
        if (entry.generation != generation_) {
            TrackedProcess& p = entry.process;
            p.covering.clear();
            p.series = 0;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                if (!entries[k].patterns.Matches(s.name)) continue;
                p.covering.push_back(static_cast<std::uint32_t>(k));
                p.series |= entries[k].growthSeries;
            }
            entry.generation = generation_;
            if (p.series == 0) continue;  // no growth rule covers it any more: dropped below
        }
        entry.poll = poll;
        entry.process.history.Add({now, s.privateBytes, s.handleCount, s.gdiObjects, s.userObjects}, keepMs);
        tracked[i] = &entry.process;
    }
    std::erase_if(processes_, [poll](const auto& item) { return item.second.poll != poll; });
}

}  // namespace quenmarl
