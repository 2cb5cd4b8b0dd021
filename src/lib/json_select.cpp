/*
 * Builds Selection trees of wanted key paths and sends each read or rewrite to one of two copies
 * of the same scanner. The scanner in json_select_scan.inc is included twice: once for any
 * processor, and once inside a region whose functions may use AVX2, BMI, BMI2 and POPCNT.
 * VANTRO_SELECT_WIDE tells the included code which copy it is. Each public entry takes the wide
 * copy only when the caller asked for Scan::Best and the processor reports AVX2 and BMI2;
 * otherwise it takes the portable one. add and add_each extend both the tree and a fingerprint
 * that records each call in order.
 */
#include "lib/json_select.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include "lib/json_scan.h"
#include "lib/utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vantro::json {

Selection::Selection(std::initializer_list<std::vector<std::string>> paths) {
    for (const auto& path : paths) add(path);
}

namespace {

// Each key is followed by 0x1f, so {"a","b"} appends "a\x1fb\x1f"; callers then close the entry
// with 0x1e, and add_each puts 0x1d between path and below.
void append_path(std::string& fingerprint, const std::vector<std::string>& path) {
    for (const std::string& key : path) {
        fingerprint += key;
        fingerprint.push_back('\x1f');
    }
}

}  // namespace

Selection& Selection::add(const std::vector<std::string>& path) {
    Node* node = &root_;
    // map::operator[] creates missing nodes, so paths with a common prefix share the nodes of that
    // prefix.
    for (const std::string& key : path) node = &node->members[key];
    node->whole = true;
    append_path(fingerprint_, path);
    fingerprint_.push_back('\x1e');
    return *this;
}

Selection& Selection::add_each(const std::vector<std::string>& path, const std::vector<std::string>& below) {
    Node* node = &root_;
    for (const std::string& key : path) node = &node->members[key];
    // The each node is created once and reused, so a second add_each on the same path adds below
    // the same node instead of replacing what is there.
    if (!node->each) node->each = std::make_unique<Node>();
    node = node->each.get();
    for (const std::string& key : below) node = &node->members[key];
    // With below empty, the each node keeps its whole flag as it was, which the header reads as
    // taking each member and nothing more below it.
    if (!below.empty()) node->whole = true;
    append_path(fingerprint_, path);
    fingerprint_.push_back('\x1d');
    append_path(fingerprint_, below);
    fingerprint_.push_back('\x1e');
    return *this;
}

// The scanner once for any processor, and once more with AVX2 where the
// compiler can target it for some functions only.
namespace {
namespace portable {
#define VANTRO_SELECT_WIDE 0
#include "lib/json_select_scan.inc"
#undef VANTRO_SELECT_WIDE
}  // namespace portable
}  // namespace

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
// Tested by use_wide and by the public entries to know that the wide namespace exists.
#define VANTRO_SELECT_HAS_WIDE 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
namespace {
namespace wide {
#define VANTRO_SELECT_WIDE 1
#include "lib/json_select_scan.inc"
#undef VANTRO_SELECT_WIDE
}  // namespace wide
}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace {

bool use_wide(Scan scan) {
#if defined(VANTRO_SELECT_HAS_WIDE)
    // A function-local static, so the processor is queried once, on the first call, and the answer
    // is reused.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    return scan == Scan::Best && avx2;
#else
    (void)scan;
    return false;
#endif
}

}  // namespace

std::optional<Object> read_selected(std::string_view text, const Selection& selection, Scan scan) {
#if defined(VANTRO_SELECT_HAS_WIDE)
    // Both copies take the same arguments and, per the header, must give the same result.
    if (use_wide(scan)) return wide::read_text(text, selection);
#endif
    (void)scan;
    return portable::read_text(text, selection);
}

bool rewrite_selected(int fd, const Selection& selection, const Object& before, const Object& changed,
                      const std::function<bool(std::string_view)>& sink,
                      const std::function<void(std::string_view)>& observe, std::size_t piece, Scan scan) {
#if defined(VANTRO_SELECT_HAS_WIDE)
    if (use_wide(scan)) return wide::rewrite_file(fd, selection, before, changed, sink, observe, piece);
#endif
    (void)scan;
    return portable::rewrite_file(fd, selection, before, changed, sink, observe, piece);
}

std::optional<Object> read_selected(int fd, const Selection& selection, std::size_t piece, Scan scan) {
#if defined(VANTRO_SELECT_HAS_WIDE)
    if (use_wide(scan)) return wide::read_file(fd, selection, piece);
#endif
    (void)scan;
    return portable::read_file(fd, selection, piece);
}

}  // namespace vantro::json
