// ActionScript 2 classes: finding a script's classes on the class path,
// compiling each once after what it extends and implements, and the actions
// that define one.
//
// A class a.b.C is defined as the players of its time expect it:
//   _global.a and _global.a.b made when missing; then, unless _global.a.b.C
//   exists already, the constructor as _global.a.b.C, Extends to its
//   superclass, methods and initialised variables on the prototype, statics
//   on the constructor, getters and setters (__get__p, __set__p) joined by
//   addProperty, ImplementsOp for its interfaces, and ASSetPropFlags hiding
//   the prototype's members from for ... in.
// Registers 2 and 3 of the movie hold the constructor and the prototype
// meanwhile (0 and 1 are the generator's scratch ones). Inside the methods
// a bare name of a member, the class's or an inherited one, is this.name,
// a bare static one the class's; a local of the same name wins.
#include <cctype>
#include <map>
#include <set>
#include <string_view>

#include "script.h"
#include "script_error.h"
#include "script_gen.h"

namespace script {

namespace {

// A class loads what it extends and implements before itself, so chains
// of them nest the loader; the classes its code names wait in a queue.
constexpr int kMaxClassDepth = 64;

std::vector<std::string> Split(const std::string& dotted) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = dotted.find('.', start)) != std::string::npos; start = dot + 1) {
        parts.push_back(dotted.substr(start, dot - start));
    }
    parts.push_back(dotted.substr(start));
    return parts;
}

NodePtr Leaf(N kind, int line, const std::string& text = "") {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->line = line;
    n->text = text;
    return n;
}

NodePtr Wrap(N kind, int line, const std::string& text, NodePtr kid) {
    NodePtr n = Leaf(kind, line, text);
    n->height = kid->height + 1;
    n->kids.push_back(std::move(kid));
    return n;
}

// a.b.C as the member expression that names it.
NodePtr PathNode(const std::string& dotted, int line) {
    std::vector<std::string> parts = Split(dotted);
    NodePtr n = Leaf(N::Ident, line, parts[0]);
    for (size_t i = 1; i < parts.size(); i++) n = Wrap(N::Member, line, parts[i], std::move(n));
    return n;
}

// The dotted path an expression of names and members spells; "" for any
// other expression.
std::string PathOf(const Node& n) {
    if (n.kind == N::Ident) return n.text;
    if (n.kind != N::Member) return "";
    std::string left = PathOf(*n.kids[0]);
    return left.empty() ? "" : left + "." + n.text;
}

bool IsSuperCall(const Node& s) {
    return s.kind == N::ExprStmt && s.kids[0]->kind == N::Call && s.kids[0]->kids[0]->kind == N::Ident &&
           s.kids[0]->kids[0]->text == "super";
}

void Locals(const Node& n, std::set<std::string>* out) {
    if (n.kind == N::Func || n.kind == N::FuncDecl) return;
    if (n.kind == N::Var) out->insert(n.names.begin(), n.names.end());
    if (n.kind == N::ForIn) out->insert(n.text);
    for (const NodePtr& k : n.kids) {
        if (k) Locals(*k, out);
    }
}

// Whether a file's text declares `name` (class a.b.C, interface a.b.C):
// a frame script beside the script, named as one of its variables, is no
// class file and is left alone.
bool Declares(const std::string& text, const std::string& name) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        size_t end = at + name.size();
        if (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' || text[end] == '.')) continue;
        size_t word = at;
        while (word > 0 && isspace(static_cast<unsigned char>(text[word - 1]))) word--;
        if (word == at) continue;
        for (std::string_view keyword : {"class", "interface"}) {
            if (word < keyword.size() || text.compare(word - keyword.size(), keyword.size(), keyword) != 0) continue;
            // The keyword as a word of its own: "subclass" is none.
            const size_t before = word - keyword.size();
            if (before == 0 || !(isalnum(static_cast<unsigned char>(text[before - 1])) || text[before - 1] == '_'))
                return true;
        }
    }
    return false;
}

struct ClassInfo {
    enum State { Unread, Reading, Done } state = Unread;
    std::set<std::string> members, statics;  // members include the inherited ones
};

class Loader {
public:
    Loader(int level, std::vector<std::string> folders) : level_(level), folders_(std::move(folders)) {}

    // Loads every class the tree names, and those their code names.
    void All(Node& program) {
        Names(program, program.names, "");
        for (size_t i = 0; i < pending_.size(); i++) Load(pending_[i].first, pending_[i].second);
    }

    std::vector<Unit> units;

private:
    // Queues every class the tree names, rewriting the names that
    // import a.b.* resolves to their full paths.
    void Names(Node& n, const std::vector<std::string>& imports, const std::string& package) {
        std::string path = PathOf(n);
        if (n.kind == N::Ident) {
            std::string full = Resolve(n.text, imports, package);
            if (full != n.text && File(full)) {
                NodePtr whole = PathNode(full, n.line);
                n = std::move(*whole);
                path = full;
            }
        }
        if (!path.empty() && File(path)) pending_.emplace_back(path, n.line);
        for (const NodePtr& k : n.kids) {
            if (k) Names(*k, imports, package);
        }
    }

    // A class's file, "" when none of the folders holds one.
    std::string Find(const std::string& name) {
        auto cached = found_.find(name);
        if (cached != found_.end()) return cached->second;
        std::string relative;
        for (const std::string& part : Split(name)) relative += (relative.empty() ? "" : "/") + part;
        relative += ".as";
        std::string file;
        for (const std::string& folder : folders_) {
            std::string candidate = folder + "/" + relative;
            std::string text;
            if (ReadFile(candidate, &text) && Declares(text, name)) {
                file = candidate;
                break;
            }
        }
        return found_[name] = file;
    }
    bool File(const std::string& name) { return !Find(name).empty(); }

    // The full name a class is known by where it is used: as written when
    // dotted, after import a.b.C, in the package of the class using it, or
    // in a package of import a.b.*.
    std::string Resolve(const std::string& name, const std::vector<std::string>& imports, const std::string& package) {
        if (name.find('.') != std::string::npos) return name;
        for (const std::string& i : imports) {
            if (i.size() > name.size() && i.compare(i.size() - name.size(), name.size(), name) == 0 &&
                i[i.size() - name.size() - 1] == '.') {
                return i;
            }
        }
        if (!package.empty() && File(package + "." + name)) return package + "." + name;
        for (const std::string& i : imports) {
            if (i.size() > 2 && i.compare(i.size() - 2, 2, ".*") == 0) {
                std::string full = i.substr(0, i.size() - 1) + name;
                if (File(full)) return full;
            }
        }
        return name;
    }

    void Load(const std::string& name, int line) {
        ClassInfo& info = classes_[name];
        if (info.state == ClassInfo::Done) return;
        if (++depth_ > kMaxClassDepth) {
            Fail(line, "classes extending classes more than " + std::to_string(kMaxClassDepth) + " deep");
        }
        info.state = ClassInfo::Reading;
        std::string file = Find(name);
        std::string text;
        ReadFile(file, &text);
        std::string folder = FolderOf(file);
        try {
            Define(name, text, folder);
        } catch (CompileError& e) {
            if (e.file.empty()) e.file = file;
            throw;
        }
    }

    void Define(const std::string& name, const std::string& text, const std::string& folder) {
        NodePtr program = Parse(text.c_str(), level_, &folder);
        Node* definition = nullptr;
        for (const NodePtr& s : program->kids) {
            if (s->kind == N::Empty) continue;
            if (s->kind != N::Class || definition) Fail(s->line, "a class file holds one class or interface and the imports it uses");
            definition = s.get();
        }
        if (!definition) Fail(1, "no class " + name + " in its file");
        if (definition->text != name) Fail(definition->line, "the file of " + name + " defines " + definition->text);
        const std::vector<std::string>& imports = program->names;
        std::vector<std::string> parts = Split(name);
        std::string package = name.substr(0, name.size() - parts.back().size() - (parts.size() > 1 ? 1 : 0));
        Node& c = *definition;
        // What it extends and implements is defined before it.
        for (size_t i = 0; i < c.names.size(); i++) {
            if (c.names[i].empty()) continue;
            c.names[i] = Resolve(c.names[i], imports, package);
            if (File(c.names[i])) {
                if (classes_[c.names[i]].state == ClassInfo::Reading) Fail(c.line, name + " extends or implements itself through " + c.names[i]);
                Load(c.names[i], c.line);
            }
        }
        ClassInfo& info = classes_[name];
        if (!c.names[0].empty()) info.members = classes_[c.names[0]].members;
        bool ctor = false;
        for (const NodePtr& m : c.kids) {
            bool isCtor = m->number == 1 && !m->flag && m->text == parts.back();
            ctor |= isCtor;
            if (!isCtor) (m->flag ? info.statics : info.members).insert(m->text);
        }
        if (!c.flag && !ctor) {
            // The constructor a class without one has: nothing but super().
            NodePtr m = Leaf(N::ClassMember, c.line, parts.back());
            m->number = 1;
            NodePtr f = Leaf(N::Func, c.line);
            f->kids.push_back(Leaf(N::Block, c.line));
            m->kids.push_back(std::move(f));
            c.kids.push_back(std::move(m));
        }
        for (const NodePtr& m : c.kids) {
            if (m->number == 0 || !m->kids[0]) continue;
            Node& f = *m->kids[0];
            if (f.kind != N::Func || f.kids.empty()) continue;  // an interface's methods have no body
            Node& body = *f.kids[0];
            if (m->number == 1 && m->text == parts.back() && !c.names[0].empty() &&
                (body.kids.empty() || !IsSuperCall(*body.kids[0]))) {
                NodePtr call = Wrap(N::Call, f.line, "", Leaf(N::Ident, f.line, "super"));
                body.kids.insert(body.kids.begin(), Wrap(N::ExprStmt, f.line, "", std::move(call)));
            }
            std::set<std::string> locals(f.names.begin(), f.names.end());
            Locals(body, &locals);
            Qualify(body, info, name, locals);
        }
        Gen gen(level_);
        gen.ClassProgram(c);
        units.push_back({name, gen.Take()});
        info.state = ClassInfo::Done;
        // The classes its code names, after it.
        Names(c, imports, package);
        depth_--;
    }

    // Bare member names in a method body as members of this or of the class.
    void Qualify(Node& n, const ClassInfo& info, const std::string& name, const std::set<std::string>& locals) {
        if (n.kind == N::Func || n.kind == N::FuncDecl) return;
        if (n.kind == N::Ident && !locals.count(n.text)) {
            if (info.members.count(n.text)) {
                NodePtr self = Wrap(N::Member, n.line, n.text, Leaf(N::This, n.line));
                n = std::move(*self);
                return;
            }
            if (info.statics.count(n.text)) {
                NodePtr full = PathNode(name + "." + n.text, n.line);
                n = std::move(*full);
                return;
            }
        }
        for (const NodePtr& k : n.kids) {
            if (k) Qualify(*k, info, name, locals);
        }
    }

    int level_;
    std::vector<std::string> folders_;
    std::map<std::string, std::string> found_;
    std::map<std::string, ClassInfo> classes_;
    std::vector<std::pair<std::string, int>> pending_;  // named classes, with the line naming them
    int depth_ = 0;
};

}  // namespace

void Gen::PushPath(const std::string& dotted, bool global, int line) {
    std::vector<std::string> parts = Split(dotted);
    size_t from = 0;
    if (global) {
        PushName("_global", line);
    } else {
        PushName(parts[0], line);
        from = 1;
    }
    Op(action_GetVariable);
    for (size_t i = from; i < parts.size(); i++) {
        if (parts[i].empty()) continue;
        PushName(parts[i], line);
        Op(action_GetMember);
    }
}

void Gen::Class(const Node& n) {
    const int line = n.line;
    std::vector<std::string> parts = Split(n.text);
    const std::string& shortName = parts.back();
    std::string package;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        int made = Label();
        std::string path = package.empty() ? parts[i] : package + "." + parts[i];
        PushPath(path, true, line);
        Branch(true, made, line);
        PushPath(package, true, line);
        PushName(parts[i], line);
        PushNumber(0, line);
        PushName("Object", line);
        Op(action_NewObject);
        Op(action_SetMember);
        Bind(made);
        package = path;
    }
    int done = Label();
    PushPath(n.text, true, line);
    Branch(true, done, line);
    PushPath(package, true, line);
    PushName(shortName, line);
    const Node* ctor = nullptr;
    for (const NodePtr& m : n.kids) {
        if (m->number == 1 && !m->flag && m->text == shortName) ctor = m.get();
    }
    if (ctor) {
        Function(*ctor->kids[0], "");
    } else {
        // An interface: a constructor that does nothing.
        NodePtr empty = Wrap(N::Func, line, "", Leaf(N::Block, line));
        Function(*empty, "");
    }
    Put(action_StoreRegister(last_, 2));
    Op(action_SetMember);
    if (!n.flag && !n.names[0].empty()) {
        Put(action_PushRegister(last_, 2));
        PushPath(n.names[0], false, line);
        Op(ExtendsAction);
    }
    Put(action_PushRegister(last_, 2));
    PushName("prototype", line);
    Op(action_GetMember);
    Put(action_StoreRegister(last_, 3));
    Op(action_Pop);
    std::vector<const Node*> properties;
    for (const NodePtr& m : n.kids) {
        if (m.get() == ctor || n.flag) continue;
        uint8_t holder = m->flag ? 2 : 3;
        if (m->number == 0 && !m->kids[0]) continue;
        std::string key = m->number == 2 ? "__get__" + m->text : m->number == 3 ? "__set__" + m->text : m->text;
        Put(action_PushRegister(last_, holder));
        PushName(key, m->line);
        if (m->number == 0) {
            Expr(*m->kids[0]);
        } else {
            Function(*m->kids[0], "");
        }
        Op(action_SetMember);
        if (m->number >= 2) {
            bool seen = false;
            for (const Node* p : properties) seen |= p->text == m->text && p->flag == m->flag;
            if (!seen) properties.push_back(m.get());
        }
    }
    // holder.addProperty("p", holder.__get__p, holder.__set__p), null for
    // a half that is missing.
    for (const Node* p : properties) {
        uint8_t holder = p->flag ? 2 : 3;
        for (int kind : {3, 2}) {
            bool has = false;
            for (const NodePtr& m : n.kids) has |= m->number == kind && m->text == p->text && m->flag == p->flag;
            if (!has) {
                Put(action_PushNULL(last_));
                continue;
            }
            Put(action_PushRegister(last_, holder));
            PushName((kind == 2 ? "__get__" : "__set__") + p->text, p->line);
            Op(action_GetMember);
        }
        PushName(p->text, p->line);
        PushNumber(3, p->line);
        Put(action_PushRegister(last_, holder));
        PushName("addProperty", p->line);
        Op(action_CallMethod);
        Op(action_Pop);
    }
    if (n.names.size() > 1) {
        for (size_t i = 1; i < n.names.size(); i++) PushPath(n.names[i], false, line);
        PushCount(n.names.size() - 1, line);
        Put(action_PushRegister(last_, 2));
        Op(ImplementsOpAction);
    }
    // ASSetPropFlags(prototype, null, 1): its members hidden from for ... in.
    PushNumber(1, line);
    Put(action_PushNULL(last_));
    Put(action_PushRegister(last_, 3));
    PushCount(3, line);
    PushName("ASSetPropFlags", line);
    Op(action_CallFunction);
    Op(action_Pop);
    Bind(done);
}

Action* CompileWithClasses(const char* text, int level, const std::string& folder,
                           const std::vector<std::string>& classPath, std::vector<Unit>* classes, std::string* error) {
    error->clear();
    classes->clear();
    std::vector<std::string> folders = {folder};
    folders.insert(folders.end(), classPath.begin(), classPath.end());
    Loader loader(level, folders);
    try {
        if (!text) Fail(1, "no script text");
        NodePtr program = Parse(text, level, &folder);
        if (level >= 7) loader.All(*program);
        Gen gen(level);
        gen.Program(*program);
        *classes = std::move(loader.units);
        return gen.Take();
    } catch (const CompileError& e) {
        *error = Message(e);
        for (Unit& u : loader.units) swf_ActionFree(u.actions);
        return nullptr;
    }
}

}  // namespace script
