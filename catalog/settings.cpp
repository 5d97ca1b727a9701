// The legend and footer texts of this network's catalogue document (see settings.h for
// the layout rules they follow).
#include "catalog/settings.h"

#include <array>

namespace catalog {

namespace {

constexpr std::array<std::string_view, 8> kNetworkLegend{
    "ПРИМЕЧАНИЕ: MAK BUJ DBC KSR ARK XNZ - станции сети Дагестана",
    "            GRZ NZR VLK CHM - станции сети Чечни, Ингушетии и Северной Осетии",
    "            NLC TRN KSL PTG ESS - станции Кабардино-Балкарии и Ставрополья",
    "",
    "            SOC KDR ANP - станции Черноморского побережья и Кубани",
    "            ELT AST - станции Калмыкии и Прикаспия",
    "            STV KZR BKS - опорные станции, данные которых получены по обмену",
    "                              с сейсмологическими центрами соседних регионов",
};

}  // namespace

const std::span<const std::string_view> NETWORK_LEGEND{kNetworkLegend};

const std::string_view RESPONSIBLE_PERSON = "Абдуллаев Р.М.";
const std::string_view COMPILER_PERSON = "Гасанова З.А.";
const std::string_view POSTAL_ADDRESS = "367000, г. Махачкала, ул. Обсерваторная, 12";

}  // namespace catalog
