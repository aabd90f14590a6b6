// The XML writer over libxml2's xmlTextWriter, whose output buffer hands its bytes to the report's output.
#include "report/XmlWriter.h"

#include <libxml/xmlversion.h>
#include <libxml/xmlwriter.h>

namespace {

const xmlChar* Chars(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const xmlChar* Chars(const std::string& s) { return Chars(s.c_str()); }

// The write callback libxml2 calls with finished bytes. Write reports nothing itself, so the
// failure flag is read afterwards; the -1 makes the libxml2 call fail, which in turn sets m_failed
// in the writer.
int WriteOut(void* context, const char* buffer, int length)
{
    auto* output = static_cast<CReportOutput*>(context);
    output->Write(std::string_view(buffer, static_cast<size_t>(length)));
    return output->Failed() ? -1 : length;
}

// The report's output belongs to the caller and outlives this buffer, so there is nothing to close
// here.
int CloseOut(void*) { return 0; }

bool IsXmlChar(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";

}  // namespace

struct CXmlWriter::Writer {
    xmlTextWriterPtr writer = nullptr;
    ~Writer()
    {
        if (writer != nullptr) xmlFreeTextWriter(writer);  // frees its output buffer too
    }
};

CXmlWriter::CXmlWriter(CReportOutput& output) : m_writer(std::make_unique<Writer>()), m_output(output)
{
    xmlInitParser();
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(WriteOut, CloseOut, &m_output, nullptr);
    if (buffer == nullptr) {
        m_failed = true;
        return;
    }
    m_writer->writer = xmlNewTextWriter(buffer);
    if (m_writer->writer == nullptr) {
        // The text writer takes over the buffer only when it is created; until then the buffer has
        // to be closed here or it leaks.
        xmlOutputBufferClose(buffer);
        m_failed = true;
        return;
    }
    xmlTextWriterSetIndent(m_writer->writer, 1);
    xmlTextWriterSetIndentString(m_writer->writer, Chars("\t"));
    m_failed = xmlTextWriterStartDocument(m_writer->writer, "1.0", "UTF-8", nullptr) < 0;
}

CXmlWriter::~CXmlWriter() = default;

void CXmlWriter::StartElement(const char* name)
{
    // Once m_failed is set, each later step does nothing. That also keeps a null writer from being
    // used after a failed constructor.
    if (!m_failed) m_failed = xmlTextWriterStartElement(m_writer->writer, Chars(name)) < 0;
}

void CXmlWriter::Attribute(const char* name, const std::string& value)
{
    if (!m_failed) m_failed = xmlTextWriterWriteAttribute(m_writer->writer, Chars(name), Chars(XmlSafe(value))) < 0;
}

void CXmlWriter::Text(const std::string& text)
{
    if (!m_failed) m_failed = xmlTextWriterWriteString(m_writer->writer, Chars(XmlSafe(text))) < 0;
}

void CXmlWriter::EndElement()
{
    if (!m_failed) m_failed = xmlTextWriterEndElement(m_writer->writer) < 0;
}

bool CXmlWriter::Finish()
{
    // The order matters: ending the document closes the open elements, the libxml2 flush pushes
    // its bytes through WriteOut into the report's output, and only then can that output hand
    // everything to the sink.
    if (!m_failed) m_failed = xmlTextWriterEndDocument(m_writer->writer) < 0;
    if (!m_failed) m_failed = xmlTextWriterFlush(m_writer->writer) < 0;
    return !m_failed && m_output.Flush();
}

std::string CXmlWriter::LibraryVersion() { return LIBXML_DOTTED_VERSION; }

std::string CXmlWriter::XmlSafe(const std::string& bytes)
{
    std::string safe;
    safe.reserve(bytes.size());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // The length and the smallest code point of the sequence b opens; 0 for a byte that opens none.
        const size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // Indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it
        // is refused.
        static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
        // The length check keeps a sequence cut off at the end of the text from being read past
        // it.
        bool valid = length != 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        // An overlong form or a surrogate is no character either.
        valid = valid && c >= kSmallest[length] && !(c >= 0xD800 && c <= 0xDFFF);
        if (valid && IsXmlChar(c)) {
            safe.append(bytes, i, length);
            i += length;
        } else {
            safe += kReplacement;
            // A well-formed character that XML forbids is skipped whole and gives one replacement.
            // After a broken sequence only its first byte is skipped, so what follows is still
            // read: E2 41 becomes U+FFFD and then "A".
            i += valid ? length : 1;
        }
    }
    return safe;
}
