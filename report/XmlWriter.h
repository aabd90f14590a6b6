// A well-formed XML document written element by element into a report's output, over libxml2's text
// writer (which escapes the text and keeps the nesting), so that no caller quotes or escapes by hand.
// Values are taken as bytes: what is no valid UTF-8, and characters XML 1.0 cannot hold at all (most
// control characters), become U+FFFD, so a file name of any bytes still gives a document tools can read.
// Only this file's source sees libxml2.
#pragma once

#include "report/ReportOutput.h"

#include <memory>
#include <string>

class CXmlWriter {
public:
    // Begins the document (its declaration, UTF-8), each element on a line of its own, indented by tabs.
    explicit CXmlWriter(CReportOutput& output);
    ~CXmlWriter();
    CXmlWriter(const CXmlWriter&) = delete;
    CXmlWriter& operator=(const CXmlWriter&) = delete;

    void StartElement(const char* name);
    // An attribute of the element just started, before any child or text of it.
    void Attribute(const char* name, const std::string& value);
    void Text(const std::string& text);
    // Ends the innermost open element.
    void EndElement();
    // Ends every open element and the document and hands the last bytes to the output. False when
    // libxml2 refused a step or the output failed; nothing is written after that.
    bool Finish();

    // The text with invalid UTF-8 and the characters XML cannot hold replaced by U+FFFD.
    static std::string XmlSafe(const std::string& bytes);
    // The version of libxml2 this writer was built with ("2.9.14"), for documents that name their tools.
    static std::string LibraryVersion();

private:
    struct Writer;
    std::unique_ptr<Writer> m_writer;
    CReportOutput& m_output;
    bool m_failed = false;
};
