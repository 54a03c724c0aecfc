#pragma once

// Reads a toast's XML back into the content model that wrote it (toast_content.h), so that a host
// showing a stored toast (the delivery agent) needs no knowledge of the toast schema of its own.
// ReadToastContent(content.GetXml()) writes out exactly as content did. Content that another
// writer made is read as the platform shows it: the generic binding (else the first binding), its
// first text the title, the further texts the body (joined by line breaks), the first image placed
// as appLogoOverride the logo, the other images and the progress bars its children, the audio,
// the inputs and the buttons. What the model cannot hold is left out: a progress value that is
// neither a fraction from 0 to 1 nor a "{key}" binding, an unknown activation type (read as
// foreground), unknown elements and attributes.

#include <string_view>

#include "platform/toast/content/toast_content.h"
#include "platform/xml/xml_document.h"

namespace Microsoft::Toolkit::Uwp::Notifications {

// The content of the toast document in text; throws Platform::XmlLoadError when the text is not
// well-formed XML, FormatError when its root element is not "toast".
ToastContent ReadToastContent(std::string_view xml);
// The same for a document; an empty document throws FormatError.
ToastContent ReadToastContent(const Windows::Data::Xml::Dom::XmlDocument& document);

// A text attribute as the content model holds it: "{key}" (a key the model accepts) as a binding,
// anything else as a literal.
BindableString ReadBindableString(std::string_view text);

}  // namespace Microsoft::Toolkit::Uwp::Notifications
