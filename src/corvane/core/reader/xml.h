#pragma once

// Internal to the results-file reader: loading XML documents safely and walking them without recursion.

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "corvane/base/error_or.h"

namespace corvane::core::detail {

/// An XML document parsed from bytes that were first brought to UTF-8 (by byte-order mark,
/// UTF-16 pattern or declared encoding). Entities other than the five predefined ones are never expanded.
struct XmlDocument {
    pugi::xml_document document;
};

/// Parses data; a document that is not well-formed fails with the parser's message.
ErrorOr<bool> load_xml(std::string_view data, XmlDocument& target);

/// The part of name after its namespace prefix ("ss:Row" gives "Row", "{urn:x}Row" gives "Row").
std::string_view local_name(std::string_view name);

/// True when the local name of name equals lower_case_name, ignoring ASCII letter case.
bool local_name_is(std::string_view name, std::string_view lower_case_name);

/// The next node after node in document order within the subtree of scope (iterative pre-order).
pugi::xml_node next_in_document(pugi::xml_node node, pugi::xml_node scope);

/// The next node in document order after the whole subtree of node, within scope.
pugi::xml_node next_after_subtree(pugi::xml_node node, pugi::xml_node scope);

/// The text directly inside element: its character data up to its first child element.
std::string leading_text(pugi::xml_node element);

/// All character data within element, nested elements included, in document order.
std::string all_text(pugi::xml_node element);

}  // namespace corvane::core::detail
