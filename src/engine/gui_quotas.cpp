/*
 * Checks each quota on its own against inclusive bounds: a GDI value of 255 becomes the default
 * while a valid USER value beside it is kept.
 */
#include "engine/gui_quotas.h"

namespace quenmarl {
namespace {

std::uint32_t InRangeOr(std::optional<std::uint32_t> value, std::uint32_t lowest, std::uint32_t highest) {
    return value && *value >= lowest && *value <= highest ? *value : GuiQuotas::kDefault;
}

}  // namespace

GuiQuotas GuiQuotasFromValues(std::optional<std::uint32_t> gdi, std::optional<std::uint32_t> user) {
    return {InRangeOr(gdi, kGdiQuotaLowest, kGdiQuotaHighest), InRangeOr(user, kUserQuotaLowest, kUserQuotaHighest)};
}

}  // namespace quenmarl
