/*
 * Implements Object, an insertion-ordered list of key/value members that finds keys by linear scan
 * while small and through an open-addressing hash index once it has more than 16 members. The
 * index stores positions into members_, so erase and merge_duplicates, which move members, rebuild
 * it, and handing out mutable iterators drops it because keys may then change. The non-const
 * lookup path builds a missing index lazily, while the const find only uses one that already
 * exists. merge_duplicates folds repeated keys the way parse reads them: the first position keeps
 * the last value.
 */
#include "lib/json.h"

#include <functional>

namespace vantro::json {
namespace {

// Objects up to this many members are searched by scanning; larger ones get
// a hash index.
constexpr std::size_t kIndexThreshold = 16;
// The largest size_t, which no member position can reach; lookups return it for an absent key.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// Open addressing with linear probing; a slot holds a member position plus
// one, zero when empty. At most half the slots are used.
struct Object::Index {
    // Entries are position plus one, so zero marks an empty slot and a position must fit in 32
    // bits after adding one.
    std::vector<std::uint32_t> slots;

    explicit Index(std::size_t members) {
        // Starts at 32 and doubles until at least twice the member count, keeping a power of two
        // for mask(); 17 members give 34, so 64 slots.
        std::size_t capacity = 32;
        while (capacity < members * 2) capacity *= 2;
        slots.assign(capacity, 0);
    }

    std::size_t mask() const { return slots.size() - 1; }

    std::size_t lookup(const std::vector<Member>& members, std::string_view key) const {
        // Linear probing that wraps through mask(); the loop ends at an empty slot, which exists
        // because at most half the slots are ever filled.
        for (std::size_t slot = hash_key(key) & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t entry = slots[slot];
            if (entry == 0) return kNotFound;
            if (members[entry - 1].key == key) return entry - 1;
        }
    }

    // Inserts position unless its key is present; returns the position that holds the key.
    std::size_t insert(const std::vector<Member>& members, std::size_t position) {
        const std::string_view key = members[position].key;
        // On a key already present it returns that member's earlier position without inserting;
        // merge_duplicates relies on this to find the first holder.
        for (std::size_t slot = hash_key(key) & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t entry = slots[slot];
            if (entry == 0) {
                slots[slot] = static_cast<std::uint32_t>(position + 1);
                return position;
            }
            if (members[entry - 1].key == key) return entry - 1;
        }
    }

    // For example 64 slots have room for up to 32 members; the 33rd makes set rebuild with 128
    // slots.
    bool has_room_for(std::size_t members) const { return members * 2 <= slots.size(); }
};

Object::Object() = default;

Object::Object(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    for (const Member& member : members) set(member.key, member.value);
}

// unique_ptr cannot be copied, so the index is cloned, keeping the copy's positions valid for its
// own members.
Object::Object(const Object& other)
    : members_(other.members_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Object::Object(Object&&) noexcept = default;

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        members_ = other.members_;
        index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    }
    return *this;
}

Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

void Object::reserve(std::size_t count) { members_.reserve(count); }

std::size_t Object::scan(std::string_view key) const {
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].key == key) return i;
    return kNotFound;
}

void Object::rebuild_index() {
    // At 16 members or fewer any index is dropped, so an object that shrinks through erase goes
    // back to scanning.
    if (members_.size() <= kIndexThreshold) {
        index_.reset();
        return;
    }
    index_ = std::make_unique<Index>(members_.size());
    // Inserting in position order lets the first of repeated keys take the slot; later repeats are
    // left out of the index.
    for (std::size_t i = 0; i < members_.size(); ++i) index_->insert(members_, i);
}

std::size_t Object::locate(std::string_view key) {
    // Builds an index that begin(), end() or a copy of an index-less object left missing.
    if (!index_ && members_.size() > kIndexThreshold) rebuild_index();
    return index_ ? index_->lookup(members_, key) : scan(key);
}

const Value* Object::find(std::string_view key) const {
    // A const object cannot build an index, so without one it scans even above the threshold; the
    // answer is the same, only slower.
    const std::size_t position = index_ ? index_->lookup(members_, key) : scan(key);
    return position == kNotFound ? nullptr : &members_[position].value;
}

Value* Object::find(std::string_view key) {
    const std::size_t position = locate(key);
    return position == kNotFound ? nullptr : &members_[position].value;
}

Value& Object::set(std::string key, Value value) {
    // An existing key keeps its position and only its value is replaced.
    const std::size_t position = locate(key);
    if (position != kNotFound) {
        members_[position].value = std::move(value);
        return members_[position].value;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    // A new position goes straight into an index that still has room; otherwise, above the
    // threshold, the index is rebuilt larger.
    if (index_ && index_->has_room_for(members_.size()))
        index_->insert(members_, members_.size() - 1);
    else if (members_.size() > kIndexThreshold)
        rebuild_index();
    return members_.back().value;
}

Value& Object::operator[](std::string_view key) {
    const std::size_t position = locate(key);
    if (position != kNotFound) return members_[position].value;
    // A missing key is appended with a default-constructed Value, and a reference to it is
    // returned.
    return set(std::string(key), Value());
}

bool Object::erase(std::string_view key) {
    const std::size_t position = locate(key);
    if (position == kNotFound) return false;
    // Later members shift down one place, leaving the index positions stale, hence the rebuild.
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(position));
    if (index_) rebuild_index();
    return true;
}

void Object::merge_duplicates() {
    const std::size_t count = members_.size();
    std::vector<bool> merged;
    // Moves a repeat's value into the earlier holder and marks the repeat for removal; with keys
    // a, b, a and values 1, 2, 3 the result is a:3, b:2.
    const auto merge = [&](std::size_t into, std::size_t from) {
        members_[into].value = std::move(members_[from].value);
        // The marks are allocated only on the first merge, so an empty vector below means nothing
        // was merged.
        if (merged.empty()) merged.resize(count);
        merged[from] = true;
    };
    if (count <= kIndexThreshold) {
        for (std::size_t i = 1; i < count; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if ((merged.empty() || !merged[j]) && members_[j].key == members_[i].key) {
                    merge(j, i);
                    break;
                }
    } else {
        // Above the threshold the index doubles as the duplicate detector: insert returns the
        // earlier holder for a repeated key.
        index_ = std::make_unique<Index>(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t holder = index_->insert(members_, i);
            if (holder != i) merge(holder, i);
        }
    }
    // With no repeats the members did not move, so nothing is compacted and the index built at 425
    // stays valid.
    if (merged.empty()) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!merged[i]) {
            // Stable compaction: kept members keep their relative order.
            if (kept != i) members_[kept] = std::move(members_[i]);
            ++kept;
        }
    members_.resize(kept);
    // Compaction changed positions, so the index must be rebuilt (or dropped when few remain).
    rebuild_index();
}

// Handing out mutable members may change keys, so the index is dropped.
std::vector<Member>::iterator Object::begin() {
    index_.reset();
    return members_.begin();
}
std::vector<Member>::iterator Object::end() {
    index_.reset();
    return members_.end();
}

// Compares the member lists in order, so the same members in another order differ; the index takes
// no part.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

double Value::to_double() const {
    switch (kind()) {
        // Every non-numeric kind gives 0.0.
        case Kind::Unsigned: return static_cast<double>(as_unsigned());
        case Kind::Signed: return static_cast<double>(as_signed());
        case Kind::Double: return as_double();
        default: return 0.0;
    }
}

}  // namespace vantro::json
