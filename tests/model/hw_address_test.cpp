/*
 * Tests how HWAddressFactory turns colon-separated address texts into typed chip, GPIO and port
 * addresses, and which error each malformed text raises. Well-formed texts go through Parse, which
 * also checks the concrete kind. Malformed ones go through RaisedBy, which turns a thrown
 * XException into a code and reason text that can be compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/xCore/xCore.Shared/Model/GpioHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Core/xCore/xCore.Shared/Model/MedusanHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/PortHWAddress.h"
#include "model/RaisedBy.h"

using ModelTest::RaisedBy;

namespace {

// Parses text and hands ownership back as T. When the address is of another kind, the expectation
// fails, the factory's object is deleted along with address, and a null pointer is returned.
template <typename T>
std::unique_ptr<T> Parse(const std::string& text)
{
    std::unique_ptr<HWAddress> address = HWAddressFactory::GenerateHWAddress(text);
    auto* typed = dynamic_cast<T*>(address.get());
    EXPECT_NE(typed, nullptr) << text;
    if (typed)
        address.release();
    return std::unique_ptr<T>(typed);
}

}  // namespace

TEST(HWAddress, ChipAddress)
{
    // A trailing colon adds no item, so both texts are read as the same three items.
    for (const char* text : {"Medusan:B1:0", "Medusan:B1:0:"}) {
        SCOPED_TRACE(text);
        auto chip = Parse<MedusanHWAddress>(text);
        EXPECT_EQ(chip->GetHWAddressType(), "Medusan");
        EXPECT_EQ(chip->GetDeviceUID(), "B1");
        EXPECT_EQ(chip->GetMedusanIndex(), 0);
        // The alias prefix is the device UID plus an underscore, and the chip UID adds the index
        // to it: "B1" and 0 give "B1_0".
        EXPECT_EQ(chip->GetHwAliasPrefix(), "B1_");
        EXPECT_EQ(chip->GetMedusanUID(), "B1_0");
        EXPECT_EQ(chip->GetHWAddressMemberAsString("DeviceUID"), "B1");
    }
}

TEST(HWAddress, GpioAddresses)
{
    auto controllerPin = Parse<GpioHWAddress>("CypressGpio:Ctrl:05");
    // The owner type is 0 for CypressGpio texts and 1 for MedusanGpio texts.
    EXPECT_EQ(controllerPin->GetGpioOwnerType(), 0);
    EXPECT_EQ(controllerPin->GetPinNumber(), 5);
    EXPECT_EQ(controllerPin->GetHWModuleName(), "Ctrl");
    // The pin number is read as the number 5, while the member text keeps the written "05".
    EXPECT_EQ(controllerPin->GetHWAddressMemberAsString("PinNumber"), "05");
    auto chipPin = Parse<GpioHWAddress>("MedusanGpio:Chip0Gpio:3");
    EXPECT_EQ(chipPin->GetGpioOwnerType(), 1);
    EXPECT_EQ(chipPin->GetPinNumber(), 3);
    // Not a number reads as the number rules give.
    EXPECT_EQ(Parse<GpioHWAddress>("CypressGpio:Ctrl:x")->GetPinNumber(), 0);
}

TEST(HWAddress, PortKeepsItsChipUidWhenItsBoardIsReplaced)
{
    auto port = Parse<PortHWAddress>("Port:B1:1:7");
    EXPECT_EQ(port->GetDeviceUID(), "B1");
    EXPECT_EQ(port->GetMedusanUID(), "B1_1");
    EXPECT_EQ(port->GetMedusanIndex(), 1);
    EXPECT_EQ(port->GetPortNumber(), 7);
    EXPECT_EQ(port->GetHWAddressMemberAsString("HWModuleName"), "B1");
    // The chip UID is fixed at parse time, so replacing the board keeps "B1_1".
    port->SetDeviceUID("board-9");
    EXPECT_EQ(port->GetDeviceUID(), "board-9");
    EXPECT_EQ(port->GetMedusanUID(), "B1_1");
}

TEST(HWAddress, MalformedTextsRaiseTheirKindsError)
{
    struct Case {
        const char* text;
        ErrorsList code;
        const char* desc;
    };
    for (const Case& c : {
             // For a known kind with the wrong number of items, the reason text is the item count
             // ("Medusan::" counts two, since the trailing colon adds none). For a kind that does
             // not match, case-sensitively, it is the kind name. For a text of a single item it is
             // the whole text.
             Case{"Medusan:B1", 0x80006, "2"},
             Case{"Medusan:B1:0:7", 0x80006, "4"},
             Case{"Medusan::", 0x80006, "2"},
             Case{"medusan:B1:0", 0x80005, "medusan"},
             Case{"Port", 0x80004, "Port"},
             Case{"", 0x80004, ""},
             Case{"Port:B1:0", 0x80007, "3"},
             Case{"Port:B1:0:1:2", 0x80007, "5"},
             Case{"CypressGpio:Ctrl", 0x80003, "2"},
             Case{"MedusanGpio:a:1:2", 0x80003, "4"},
             Case{":x", 0x80005, ""},
         }) {
        SCOPED_TRACE(c.text);
        auto raised = RaisedBy([&] { HWAddressFactory::GenerateHWAddress(c.text); });
        EXPECT_EQ(raised.code, c.code);
        EXPECT_EQ(raised.reasonText, c.desc);
    }
    // Asking a chip address for a member it lacks raises a code of its own.
    auto missing = RaisedBy([] { HWAddressFactory::GenerateHWAddress("Medusan:B1:0")->GetHWAddressMemberAsString("PinNumber"); });
    EXPECT_EQ(missing.code, 0xDu);
}
