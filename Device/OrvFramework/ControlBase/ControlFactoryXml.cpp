// The reader's binding to expat: one whole-buffer parse, the callbacks that turn expat's UTF-8
// into the handlers' UTF-16, and the rule that nothing thrown crosses expat's frames.

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <ostream>

#include "ControlBase/ControlFactory.h"
#include "Utilities/Debug/DebugOutput.h"

namespace Orv {

namespace {

// Deleter for the unique_ptr in ParseBytes, so the expat parser is freed on every return path,
// including the failures after it was created.
struct ParserFree
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

// A null document parses as an empty buffer. A length of zero means the document is NUL-terminated
// and is measured: "<a/>" with length 0 parses 4 bytes. So a non-null empty buffer cannot be
// passed with its own length.
ORVRESULT LControlFactory::ParseXml(const char* document, size_t length)
{
    if (document == nullptr) {
        return ParseBytes("", 0);
    }
    if (length == 0) {
        length = std::strlen(document);
    }
    return ParseBytes(document, length);
}

ORVRESULT LControlFactory::ParseBytes(const char* document, size_t length)
{
    // With no encoding given, expat takes the encoding from the document itself.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        return E_FAIL;
    }
    // Each static callback casts this pointer back to the factory, so the factory must outlive the
    // parse.
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(parser.get(), &XMLStartElementCallback, &XMLEndElementCallback);
    XML_SetCharacterDataHandler(parser.get(), &XMLCharacterData);
    XML_SetStartDoctypeDeclHandler(parser.get(), &XMLStartDoctypeCallback);

    // Reset before every parse so a failure from an earlier document does not silence this one.
    // activeParser lets the handlers stop the parse.
    skipNextStart = true;
    handlerFailed = false;
    activeParser = parser.get();
    if (document == nullptr) {
        document = "";
        length = 0;
    }
    // expat takes an int length: a larger document goes in pieces, the last one marked final.
    XML_Status status = XML_STATUS_OK;
    do {
        // The loop runs at least once, so an empty buffer still reaches expat as a final piece of
        // 0 bytes. A length of exactly INT_MAX goes in one final piece; anything longer leaves a
        // remainder for the next pass.
        const size_t piece = std::min<size_t>(length, INT_MAX);
        const bool final = piece == length;
        status = XML_Parse(parser.get(), document, static_cast<int>(piece), final ? 1 : 0);
        document += piece;
        length -= piece;
    } while (status == XML_STATUS_OK && length > 0);
    // Cleared before the unique_ptr frees the parser, so StopParseAfterFailure called after the
    // parse never touches a freed parser.
    activeParser = nullptr;

    // Checked before status: a stopped parser makes XML_Parse report an error, and reading expat's
    // text here would overwrite the doctype message.
    if (handlerFailed) {
        return E_FAIL;
    }
    if (status != XML_STATUS_OK) {
        lastErrorText.AssignNarrow(XML_ErrorString(XML_GetErrorCode(parser.get())));
        // XML_Size may be wider than int32_t, so the line is clamped.
        lastErrorLine = static_cast<int32_t>(
            std::min<XML_Size>(XML_GetCurrentLineNumber(parser.get()), INT32_MAX));
        return E_FAIL;
    }
    return S_OK;
}

// Sets the flag the callbacks check and that ParseBytes turns into E_FAIL, logs the text, and
// stops expat only while a parse is running. XML_FALSE makes the stop final rather than resumable.
void LControlFactory::StopParseAfterFailure(const char* what)
{
    handlerFailed = true;
    *GetDebugLogTarget().narrowOutput << "Skin reader: " << what << '\n' << std::flush;
    if (activeParser != nullptr) {
        XML_StopParser(activeParser, XML_FALSE);
    }
}

// Sets the error text and line itself, since ParseBytes returns before reading expat's error once
// handlerFailed is set. Ignored after a failure or outside a parse.
void LControlFactory::XMLStartDoctypeCallback(void* user, const char*, const char*, const char*,
                                              int)
{
    auto* factory = static_cast<LControlFactory*>(user);
    if (factory->handlerFailed || factory->activeParser == nullptr) {
        return;
    }
    factory->lastErrorText = u"document type declarations are not accepted";
    factory->lastErrorLine = static_cast<int32_t>(
        std::min<XML_Size>(XML_GetCurrentLineNumber(factory->activeParser), INT32_MAX));
    // Ends the parse as a handler's failure does, with this text and line kept as expat's are.
    factory->handlerFailed = true;
    XML_StopParser(factory->activeParser, XML_FALSE);
}

// Converts the name to UTF-16 and catches every exception, since unwinding must not pass through
// expat's C frames.
void LControlFactory::XMLStartElementCallback(void* user, const char* name, const char** attributes)
{
    auto* factory = static_cast<LControlFactory*>(user);
    // expat may still report what was pending when it was stopped.
    if (factory->handlerFailed) {
        return;
    }
    try {
        WideString element;
        element.AssignNarrow(name);
        factory->XMLStartElement(element, XmlAttributes(attributes));
    } catch (const std::exception& failure) {
        factory->StopParseAfterFailure(failure.what());
    } catch (...) {
        factory->StopParseAfterFailure("unknown exception");
    }
}

void LControlFactory::XMLEndElementCallback(void* user, const char* name)
{
    auto* factory = static_cast<LControlFactory*>(user);
    if (factory->handlerFailed) {
        return;
    }
    try {
        WideString element;
        element.AssignNarrow(name);
        factory->XMLEndElement(element);
    } catch (const std::exception& failure) {
        factory->StopParseAfterFailure(failure.what());
    } catch (...) {
        factory->StopParseAfterFailure("unknown exception");
    }
}

// Empty runs are dropped. Text is converted only in string mode with a locale text, or while a
// create parameter with a target is collected.
void LControlFactory::XMLCharacterData(void* user, const char* text, int length)
{
    auto* factory = static_cast<LControlFactory*>(user);
    if (factory->handlerFailed || length <= 0) {
        return;
    }
    // Most text (the white space between elements) is wanted by nobody: not converted.
    const bool wanted = factory->stringMode
                            ? factory->localeText != nullptr
                            : factory->collectingCreateParam && factory->createParamTarget;
    if (!wanted) {
        return;
    }
    try {
        WideString characters;
        characters.AssignNarrow(text, length);
        factory->XMLCharacters(characters);
    } catch (const std::exception& failure) {
        factory->StopParseAfterFailure(failure.what());
    } catch (...) {
        factory->StopParseAfterFailure("unknown exception");
    }
}

}  // namespace Orv
