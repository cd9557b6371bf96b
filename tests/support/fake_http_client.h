// An HTTP client for tests: answers from a table by address, records every address asked, and can
// hand out a body in pieces of a chosen size, an endless body, or fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/http_client.h"

namespace quenmarl::test {

struct FakeAnswer {
    std::optional<std::uint32_t> status = 200;  // nothing: the status cannot be read
    std::string body;
    std::size_t piece = 0;        // bytes per read at most (0: as many as asked)
    bool endless = false;         // the body repeats for ever
    bool failAfterBody = false;   // the read after the body fails instead of ending it

    FakeAnswer WithStatus(std::optional<std::uint32_t> code) const { auto a = *this; a.status = code; return a; }
    FakeAnswer InPieces(std::size_t bytes) const { auto a = *this; a.piece = bytes; return a; }
    FakeAnswer Endless() const { auto a = *this; a.endless = true; return a; }
    FakeAnswer BreakingOff() const { auto a = *this; a.failAfterBody = true; return a; }
};

inline FakeAnswer Answer(std::string body) {
    FakeAnswer a;
    a.body = std::move(body);
    return a;
}

class FakeHttpClient final : public IHttpClient {
public:
    // Addresses without an answer get no answer at all (the request failed, for this reason).
    std::map<std::wstring, FakeAnswer> answers;
    RequestFailure failure = RequestFailure::Unreachable;

    RequestFailure LastFailure() const override { return failure; }

    std::vector<std::wstring> Asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // The buffers reads were made into, one entry each time the buffer moved.
    std::vector<const std::uint8_t*> Buffers() const {
        std::lock_guard lock(mutex_);
        return buffers_;
    }
    std::size_t Reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    std::unique_ptr<IHttpResponse> Get(std::wstring_view url) override {
        std::lock_guard lock(mutex_);
        asked_.emplace_back(url);
        const auto it = answers.find(std::wstring(url));
        if (it == answers.end()) return nullptr;
        return std::make_unique<Response>(*this, it->second);
    }

private:
    class Response final : public IHttpResponse {
    public:
        Response(FakeHttpClient& owner, FakeAnswer answer) : owner_(owner), answer_(std::move(answer)) {}
        std::optional<std::uint32_t> StatusCode() override { return answer_.status; }
        std::optional<std::size_t> Read(std::uint8_t* buffer, std::size_t size) override {
            {
                std::lock_guard lock(owner_.mutex_);
                ++owner_.reads_;
                if (owner_.buffers_.empty() || owner_.lastBase_ != buffer - offset_) owner_.buffers_.push_back(buffer - offset_);
                owner_.lastBase_ = buffer - offset_;
            }
            if (answer_.body.empty()) return std::size_t{0};
            if (!answer_.endless && position_ == answer_.body.size()) {
                if (answer_.failAfterBody) return std::nullopt;
                return std::size_t{0};
            }
            std::size_t n = answer_.piece ? std::min(size, answer_.piece) : size;
            if (!answer_.endless) n = std::min(n, answer_.body.size() - position_);
            for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(answer_.body[(position_ + i) % answer_.body.size()]);
            position_ += n;
            offset_ += n;
            return n;
        }

    private:
        FakeHttpClient& owner_;
        FakeAnswer answer_;
        std::size_t position_ = 0;
        std::size_t offset_ = 0;  // bytes delivered: the reads go behind them in the caller's buffer
    };

    mutable std::mutex mutex_;
    std::vector<std::wstring> asked_;
    std::vector<const std::uint8_t*> buffers_;
    const std::uint8_t* lastBase_ = nullptr;
    std::size_t reads_ = 0;
};

}  // namespace quenmarl::test
