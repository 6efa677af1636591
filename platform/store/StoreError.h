#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qv::platform::store {

// A failure of the object store: the domain that reported it, its code and a readable text.
// SQLite's own failures keep SQLite's primary result code (13: the disk is full) in
// `kSQLiteDomain`; the store's own checks use the codes below in `kStoreDomain`. A failure of the
// file layer also keeps the system's error number beneath it: a full disk mostly reaches SQLite
// as an I/O error (10) with ENOSPC underneath, seldom as 13.
struct StoreError {
    static constexpr std::string_view kSQLiteDomain = "SQLite";
    static constexpr std::string_view kStoreDomain = "ObjectStore";

    // Codes of `kStoreDomain`.
    static constexpr int kValueOfWrongType = 1550;
    static constexpr int kMissingMandatoryValue = 1570;
    static constexpr int kNumberTooLarge = 1610;
    static constexpr int kNumberTooSmall = 1620;
    static constexpr int kMergeConflict = 133020;
    static constexpr int kInvalidModel = 134000;
    static constexpr int kInvalidRequest = 134060;
    static constexpr int kNoStore = 134070;
    static constexpr int kIncompatibleStore = 134100;

    std::string domain;
    int code = 0;
    std::string localizedDescription;
    // The system's error number beneath the failure (`errno`), 0 when none is known.
    int systemErrno = 0;

    static StoreError store(int code, std::string description) {
        return StoreError{std::string(kStoreDomain), code, std::move(description)};
    }
    static StoreError sqlite(int resultCode, std::string description, int systemErrno = 0) {
        return StoreError{std::string(kSQLiteDomain), resultCode & 0xff, std::move(description), systemErrno};
    }

    bool operator==(const StoreError&) const = default;
};

// The value of a store operation, or its failure.
template <typename T>
class StoreResult {
public:
    StoreResult(T value) : storage_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    StoreResult(StoreError error) : storage_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(storage_); }
    const T& value() const& { return std::get<0>(storage_); }
    T&& value() && { return std::get<0>(std::move(storage_)); }
    const StoreError& error() const { return std::get<1>(storage_); }

private:
    std::variant<T, StoreError> storage_;
};

}  // namespace qv::platform::store
