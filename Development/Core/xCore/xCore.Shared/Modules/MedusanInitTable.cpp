/*
 * Turns a chip's init table into IL register writes. MedusanInitKeys fixes which rows are used and
 * in what order. ParseMedusanInitRow splits each "<address>:<value>" text and checks that both
 * halves hold a hexadecimal digit before hex_to_num reads them.
 * InitializeParametersFromMedusanInitTable walks the keys and emits one Write per row, so a bad
 * row stops the whole IL rather than leaving a gap in it.
 */
#include "Core/xCore/xCore.Shared/Modules/MedusanInitTable.h"

#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/Infra/StringSplitter.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList INIT_PARAMETER_NOT_FOUND = 0xD0004;
constexpr const char* INIT_TABLE = "MedusanInitTable";

// Whether hex_to_num finds a digit in the text: without one it reads 0, and
// "zz" would silently address register 0x0000.
bool HasHexDigit(const std::string& text)
{
    // Skips leading whitespace, one sign and an optional 0x or 0X prefix, then requires one digit
    // below 16. For "  -0x1F" the check lands on '1' and passes. For "0x" nothing follows the
    // prefix, so it fails. For a lone "0" there is no prefix to skip, so '0' itself is checked and
    // passes.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    return i < text.size() && Korvat::NumText::DigitValue(text[i]) < 16;
}

}  // namespace

MedusanInitTable::MedusanInitTable(const std::string& nameSpace, const std::string& prefix)
    : KeyValueTable(nameSpace, prefix + INIT_TABLE, "InitParamName", "InitParamAddressAndValue"),
      tableName(INIT_TABLE),
      keyColumnName("InitParamName"),
      valueColumnName("InitParamAddressAndValue")
{
}

MedusanInitTable::~MedusanInitTable() = default;

const std::vector<std::string>& MedusanInitKeys()
{
    static const std::vector<std::string> keys{
        "RF1.BIAS1_CFG0_BIAS_CTRL0", "RF2.BIAS0_CFG0_BIAS_CTRL0", "RF2.BIAS0_CFG0_BIAS_CTRL1",
        "RF1.BIAS1_CFG0_BIAS_CTRL1", "RF1.BIAS1_CFG0_LONET_BIAS", "RF2.BIAS0_CFG0_LONET_BIAS",
        "RF1.LOGEN_RF1RF2_DAC_REF",  "RF1.LOGEN_RF1RF2_LPF_CFG",  "RF1.PLL1_CFG0_PLL_CFG0",
        "RF2.PLL0_CFG0_PLL_CFG0",    "RF2.PLL0_CFG1_PLL_CFG1",    "RF1.PLL1_CFG1_PLL_CFG1",
        "RF1.PLL1_CFG1_PLL_VCOCAL",  "RF2.PLL0_CFG1_PLL_VCOCAL"};
    return keys;
}

bool ParseMedusanInitRow(const std::string& text, MedusanInitRow& row)
{
    // Text with no ':' or with more than one gives a piece count other than 2. That case returns
    // false rather than raising, so each caller chooses its own error.
    const std::vector<std::string> pieces = StringSplitter().split(text, ':');
    if (pieces.size() != 2)
        return false;
    if (!HasHexDigit(pieces[0]) || !HasHexDigit(pieces[1]))
        RAISE_XEXCEPTION(1, INIT_PARAMETER_NOT_FOUND, 0, text);
    row.address = std::hex_to_num<unsigned int>(pieces[0]);
    row.value = std::hex_to_num<unsigned int>(pieces[1]);
    return true;
}

PILFunc InitializeParametersFromMedusanInitTable(const KeyValueTable& table, const std::string& tag)
{
    PILFunc il(new ILFunction(__FILE__, tag, __LINE__, "ANY"));
    for (const std::string& key : MedusanInitKeys()) {
        MedusanInitRow row;
        // A malformed row raises with an empty message, so the error does not name the key that
        // failed.
        if (!ParseMedusanInitRow(table.GetValueAsString(key), row))
            RAISE_XEXCEPTION(1, INIT_PARAMETER_NOT_FOUND, 0, "");
        // Each unsigned address and value is converted to int32_t for Write. Rows are written in
        // MedusanInitKeys order, whichever registers they address.
        il->Write(static_cast<int32_t>(row.address), static_cast<int32_t>(row.value));
    }
    return il;
}
