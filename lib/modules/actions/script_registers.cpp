// The code generator's level-7 economies: DefineFunction2 with its locals
// and the values it preloads in registers, and the constant pool.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <tagwright/mem.h>

#include "script_error.h"
#include "script_gen.h"

namespace script {

// Shrinks the generated bytecode in two stages. First, Scan notes which names a function body
// uses, and Function2 turns that into register numbers and the DefineFunction2 header. It must
// scan beforehand, because the header precedes the body. While the body is generated, registers_
// and temp_ describe that function alone, and Register looks names up there. Second, Pool and
// MergePushes rework the Push actions in records_. Pool reads and replaces a Push as a single
// value, so it has to run before MergePushes joins several values into one record.
void Gen::Scan(const Node& n, Uses* uses) {
    switch (n.kind) {
        case N::Func: case N::FuncDecl:
            // A function of its own scope that may reach the locals by name.
            uses->byName = true;
            return;
        case N::This: uses->self = true; break;
        case N::Ident:
            uses->arguments |= n.text == "arguments";
            uses->super |= n.text == "super";
            uses->root |= n.text == "_root";
            uses->parent |= n.text == "_parent";
            uses->global |= n.text == "_global";
            break;
        case N::With: uses->byName = true; break;
        case N::Var: uses->locals.insert(uses->locals.end(), n.names.begin(), n.names.end()); break;
        case N::ForIn:
            if (n.flag) uses->locals.push_back(n.text);
            break;
        case N::Call: {
            const Node& callee = *n.kids[0];
            if (callee.kind == N::Ident && (callee.text == "eval" || callee.text == "set")) uses->byName = true;
            break;
        }
        default: break;
    }
    for (const NodePtr& k : n.kids) {
        if (k) Scan(*k, uses);
    }
}

// Gives -1 for a name that has no register and so must be reached as a variable. Preloaded values
// are found here too, under names such as "this".
int Gen::Register(const std::string& name) const {
    for (const auto& [held, r] : registers_) {
        if (held == name) return r;
    }
    return -1;
}

// Parameters get registers before the other locals, so when registers run out it is the later
// locals that stay variables.
void Gen::Function2(const Node& n, const std::string& name) {
    Uses uses;
    Scan(*n.kids[0], &uses);
    std::vector<std::pair<std::string, int>> registers;
    int next = 1;
    uint16_t flags = 0;
    // Preloaded in this order, from register 1; what the body does not use
    // is not even made, unless eval might name it.
    auto preload = [&](bool used, uint16_t load, uint16_t suppress, const char* name) {
        // A body using only this and _parent gets them in registers 1 and 2, with flags 0x01 |
        // 0x80 | 0x08 | 0x20 = 0xA9. The last three preloads have no suppress bit, hence their 0.
        if (used) {
            flags |= load;
            registers.emplace_back(name, next++);
        } else if (!uses.byName) {
            flags |= suppress;
        }
    };
    preload(uses.self, 0x01, 0x02, "this");
    preload(uses.arguments, 0x04, 0x08, "arguments");
    preload(uses.super, 0x10, 0x20, "super");
    preload(uses.root, 0x40, 0, "_root");
    preload(uses.parent, 0x80, 0, "_parent");
    preload(uses.global, 0x100, 0, "_global");
    // Two registers stay for the scratch ones; names past them stay
    // variables.
    auto give = [&](const std::string& local) {
        // Zero in a parameter's register byte means it arrives as a variable. The last register
        // given is 252, so the scratch ones are at most 253 and 254 and the count of 255 still
        // fits its byte.
        if (uses.byName || next > 252 || PropertyNamed(local) >= 0) return 0;
        for (const auto& [held, r] : registers) {
            if (held == local) return r;
        }
        registers.emplace_back(local, next);
        return next++;
    };
    std::vector<uint8_t> head(name.begin(), name.end());
    head.push_back(0);
    head.push_back(uint8_t(n.names.size()));
    head.push_back(uint8_t(n.names.size() >> 8));
    head.push_back(0);  // the register count, known below
    head.push_back(uint8_t(flags));
    head.push_back(uint8_t(flags >> 8));
    for (const std::string& p : n.names) {
        head.push_back(uint8_t(give(p)));
        head.insert(head.end(), p.begin(), p.end());
        head.push_back(0);
    }
    for (const std::string& local : uses.locals) give(local);
    // Counts register 0 and both scratch registers: with this in 1 and one parameter in 2, next is
    // 3, the scratch ones are 3 and 4, and the count is 5.
    head[name.size() + 3] = uint8_t(next + 2);
    // The 16-bit code size, zero here because the body is only generated below.
    head.push_back(0);
    head.push_back(0);
    PutBlock(0x8E, head, n.line, "the names of this function");
    // After the swap the local list holds the outer function's registers, so the body cannot see
    // them; the second swap puts them back.
    registers.swap(registers_);
    const uint8_t outerTemp[2] = {temp_[0], temp_[1]};
    temp_[0] = uint8_t(next);
    temp_[1] = uint8_t(next + 1);
    FunctionBody(n);
    temp_[0] = outerTemp[0];
    temp_[1] = outerTemp[1];
    registers.swap(registers_);
}

void Gen::Pool() {
    struct Use {
        std::string text;
        size_t count = 0;
        size_t first = 0;
    };
    std::vector<Use> uses;
    std::unordered_map<std::string, size_t> seen;
    for (Action* a : records_) {
        if (a->op != 0x96 || a->data[0] != 0) continue;
        std::string text(reinterpret_cast<const char*>(a->data + 1));
        auto [it, added] = seen.emplace(text, uses.size());
        if (added) uses.push_back({text, 0, uses.size()});
        uses[it->second].count++;
    }
    // A text pushed once costs a byte more in the pool than in its push.
    std::erase_if(uses, [](const Use& u) { return u.count < 2; });
    if (uses.empty()) return;
    // The most used texts come first, since an index below 256 takes one byte less in each Push.
    // Equal counts keep their order of first use. The positions in seen no longer apply from here
    // on.
    std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.count > b.count; });
    std::vector<uint8_t> block(2);
    std::unordered_map<std::string, unsigned> index;
    for (const Use& u : uses) {
        // The entry count and the action's length are both 16-bit. Texts that no longer fit simply
        // stay written out in their pushes.
        if (index.size() == 0xFFFF || block.size() + u.text.size() + 1 > 0xFFFF) break;
        index.emplace(u.text, unsigned(index.size()));
        block.insert(block.end(), u.text.begin(), u.text.end());
        block.push_back(0);
    }
    block[0] = uint8_t(index.size());
    block[1] = uint8_t(index.size() >> 8);
    uint8_t* data = static_cast<uint8_t*>(swf_Alloc(block.size()));
    memcpy(data, block.data(), block.size());
    // Held apart from records_, so the record indexes kept in labels and fixups do not shift.
    pool_ = action_Append(nullptr, 0x88, data, uint16_t(block.size()));
    for (Action* a : records_) {
        if (a->op != 0x96 || a->data[0] != 0) continue;
        auto it = index.find(reinterpret_cast<const char*>(a->data + 1));
        if (it == index.end()) continue;
        if (a->data != a->inlineData) swf_Free(a->data);
        a->data = a->inlineData;
        unsigned i = it->second;
        // Type 8 takes a one-byte index, type 9 a two-byte one, low byte first: index 5 becomes 8,
        // 5 and index 300 becomes 9, 44, 1.
        a->data[0] = i < 256 ? 8 : 9;
        a->data[1] = uint8_t(i);
        a->data[2] = uint8_t(i >> 8);
        a->len = i < 256 ? 2 : 3;
    }
}

// Joins each run of neighbouring Push records into its first one, keeping the order of values.
// Records Push, Push, Push, Add without labels become Push, Add, and index maps 0, 1, 2, 3 to 0,
// 0, 0, 1.
void Gen::MergePushes() {
    std::vector<char> bound(records_.size() + 1, 0);
    for (int at : labels_) {
        if (at >= 0) bound[size_t(at)] = 1;
    }
    std::vector<int> index(records_.size() + 1);
    std::vector<Action*> kept;
    for (size_t i = 0; i < records_.size(); i++) {
        Action* a = records_[i];
        Action* into = kept.empty() ? nullptr : kept.back();
        // A Push with a label before it starts a new record, as a jump there must not run the
        // values ahead of it.
        if (!into || a->op != 0x96 || into->op != 0x96 || bound[i] || into->len + a->len > 0xFFFF) {
            index[i] = int(kept.size());
            kept.push_back(a);
            continue;
        }
        uint8_t* block = static_cast<uint8_t*>(swf_Alloc(size_t(into->len) + a->len));
        memcpy(block, into->data, into->len);
        memcpy(block + into->len, a->data, a->len);
        if (into->data != into->inlineData) swf_Free(into->data);
        into->data = block;
        into->len = uint16_t(into->len + a->len);
        into->next = a->next;
        if (a->next) a->next->prev = into;
        if (last_ == a) last_ = into;
        if (a->data != a->inlineData) swf_Free(a->data);
        swf_Free(a);
        // No label stands before it, and no fixup is a Push.
        index[i] = int(kept.size()) - 1;
    }
    // A label may stand after the last record, which is why bound and index have one extra entry.
    index[records_.size()] = int(kept.size());
    for (int& at : labels_) {
        if (at >= 0) at = index[size_t(at)];
    }
    for (std::vector<Fixup>* fixups : {&jumps_, &sizes_, &skips_}) {
        for (Fixup& f : *fixups) f.record = index[size_t(f.record)];
    }
    records_ = std::move(kept);
}

}  // namespace script
