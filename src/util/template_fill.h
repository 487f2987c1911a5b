#pragma once
// Our one filler of brace templates (label formats, prompt templates): "{name}" is replaced by
// what `field` gives for the name, "{{" and "}}" stand for one brace. The template is read in
// one pass, so substituted text is never parsed again; an unknown placeholder or a lone brace
// throws util::Error naming the template, never the substituted values.
#include <QString>
#include <functional>
#include <optional>

namespace varrow::util {

// The value of a placeholder, or nothing when the name is not one of the template's.
using TemplateField = std::function<std::optional<QString>(const QString& name)>;

// `known` says what may be used, for the error of an unknown placeholder ("{n} or {n:0Wd}").
QString fill_template(const QString& format, const TemplateField& field, const QString& known);

}  // namespace varrow::util
