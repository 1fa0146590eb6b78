// The arithmetic block's view of the formatting module's function table.
#include "language/expr/functions.h"

#include <vector>

#include "language/format/format_context.h"
#include "language/format/functions.h"

namespace tarvo::expr {
namespace {

// FunctionInfo for every entry of the table, in its order (the id is the index).
const std::vector<FunctionInfo>& infos() {
    // Built once, at first use. The position of each entry equals its position in
    // builtin_functions(), which the pointer arithmetic in find() depends on.
    static const std::vector<FunctionInfo> table = [] {
        std::vector<FunctionInfo> v;
        auto all = tarvo::builtin_functions();
        v.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const tarvo::BuiltinFunction& f = all[i];
            FunctionInfo info;
            info.id = static_cast<int>(i);
            info.name = f.name;
            info.arity = f.arity;
            info.string_args = f.string_args;
            info.returns_text = f.returns_string;
            // One bit per argument position that the function accepts as either a string or a
            // number.
            for (int a = 0; a < f.arity; ++a)
                if (tarvo::takes_either_kind(f, a)) info.either_args |= 1u << a;
            v.push_back(info);
        }
        return v;
    }();
    return table;
}

// The value as the formatting module takes it: a field's or variable's day,
// month, date-time or flag keeps its kind.
tarvo::Value to_value(const FunctionValue& a) {
    switch (a.hint) {
        case ValueHint::flag:
            // A flag given as text is true only when its first character is y or Y; empty text is
            // false.
            if (a.is_text) return tarvo::Value::of_flag(!a.text.empty() && (a.text[0] | 0x20) == 'y');
            return tarvo::Value::of_flag(!a.number.is_zero());
        case ValueHint::day:
            // These hints matter only for numbers; a text argument with such a hint falls through
            // and is passed as plain text.
            if (!a.is_text) return {tarvo::ValueKind::day, a.number, {}};
            break;
        case ValueHint::month:
            if (!a.is_text) return {tarvo::ValueKind::month, a.number, {}};
            break;
        case ValueHint::date_time:
            if (!a.is_text) return {tarvo::ValueKind::date_time, a.number, {}};
            break;
        case ValueHint::none:
            break;
    }
    return a.is_text ? tarvo::Value::of_text(std::string(a.text)) : tarvo::Value::of_number(a.number);
}

}  // namespace

const FunctionInfo* FormatFunctions::find(std::string_view name) const {
    const tarvo::BuiltinFunction* f = tarvo::find_function(name);
    if (!f) return nullptr;
    // The entry's index in the function array is its id. This requires find_function() to return a
    // pointer into that same array.
    return &infos()[static_cast<std::size_t>(f - tarvo::builtin_functions().data())];
}

void FormatFunctions::call(int id, std::span<const FunctionValue> args, std::uint32_t reference_mask,
                           FunctionValue& result, std::string& text_out, bool wide) const {
    const tarvo::BuiltinFunction& f = tarvo::builtin_functions()[static_cast<std::size_t>(id)];
    std::vector<tarvo::Value> values;
    values.reserve(args.size());
    for (const FunctionValue& a : args)
        values.push_back(to_value(a));
    // A table built with a context always uses it; otherwise the context is looked up at each
    // call.
    tarvo::FormatContext& ctx = ctx_ ? *ctx_ : tarvo::running_format_context();
    bool saved_wide = ctx.wide;
    ctx.wide = wide;
    tarvo::FunctionCall call{values, reference_mask, ctx};
    tarvo::Value v;
    // The previous wide setting is restored on both the normal and the exception path, so a
    // throwing function does not leave the context changed.
    try {
        v = tarvo::call_function(f, call);
    } catch (...) {
        ctx.wide = saved_wide;
        throw;
    }
    ctx.wide = saved_wide;
    result.is_text = v.is_text();
    if (result.is_text) {
        // The text is moved into the caller's buffer and result.text views it, so it stays valid
        // only until that buffer is reused by the next call.
        text_out = std::move(v.text);
        result.text = text_out;
    } else {
        // A number result leaves result.text as it was.
        result.number = v.number;
    }
}

const FunctionTable& builtin_functions() {
    static const FormatFunctions table;
    return table;
}

}  // namespace tarvo::expr
