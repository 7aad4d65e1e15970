/*
 * Maps a shield level to the four device settings that encode it, and back. table() picks a preset
 * table from the product number, the revision and the sensor size; presetOf() and rowOf() turn a
 * table and a level into a settings row. load() reads the row plus the foil size and the blob
 * switch, then finds the matching level. setValue() encodes the level, writes each field, reads
 * back what the device kept and works out the level again from that.
 */
#include "vtnshieldcontroller.h"

#include "vtndeviceclient.h"
#include "vtnrangecontroller_p.h"
#include "vtnproductrules.h"

namespace {

const QString kStrong = QStringLiteral("tcstrong");
const QString kBlur = QStringLiteral("bmode");
const QString kIdle = QStringLiteral("tidlee");
const QString kDelay = QStringLiteral("tdelayn");
const QString kFoil = QStringLiteral("fphysc");
const QString kBlob = QStringLiteral("tblobrej");

// One set of the four settings; two rows are equal only when all four fields match.
struct Row
{
    int tdelayn;
    int tidlee;
    int bmode;
    int tcstrong;

    bool operator==(const Row& o) const
    {
        return tdelayn == o.tdelayn && tidlee == o.tidlee && bmode == o.bmode && tcstrong == o.tcstrong;
    }
};

struct Pair
{
    int tdelayn;
    int tidlee;
};

// What a table does on firmware up to 1.004.
enum class OldFirmware { NotConditioned, KestoLike, Unchanged };

struct Preset
{
    Pair low;  // odd levels
    Pair high; // even levels
    Row off;
    OldFirmware oldFirmware;
    bool smallSensor; // levels 5 and 6 have rows of their own
};

using Table = VTNShieldController::Table;

// The blob switch changes only some tables. For example, Kesto's off row has a touch delay of 2
// with it and 0 without, and Palvo42's odd levels use a delay of 5 or 4.
Preset presetOf(Table table, bool blob)
{
    switch (table) {
    case Table::Kesto:
        return {{4, 2}, {6, 3}, {blob ? 2 : 0, 0, 1, 0}, OldFirmware::KestoLike, false};
    case Table::KestoSmall:
        return {{4, 2}, {6, 3}, {4, 0, 1, 0}, OldFirmware::KestoLike, true};
    case Table::KestoLumo:
        return {{6, 4}, {8, 4}, {4, 4, 1, 0}, OldFirmware::KestoLike, false};
    case Table::KestoLumo2:
        return {{4, 2}, {8, 4}, {blob ? 4 : 0, 0, 1, 0}, OldFirmware::NotConditioned, false};
    case Table::KestoLumo3:
        return {{4, 2}, {8, 4}, {0, 0, 1, 0}, OldFirmware::NotConditioned, false};
    case Table::Palvo42:
        return {{blob ? 5 : 4, 2}, {6, 3}, {0, 0, 1, 0}, OldFirmware::Unchanged, false};
    case Table::Palvo55:
        return {{blob ? 3 : 2, 1}, {4, 2}, {0, 0, 1, 0}, OldFirmware::Unchanged, false};
    case Table::Twintap:
        return {{6, 4}, {8, 4}, {4, 4, 1, 0}, OldFirmware::NotConditioned, false};
    case Table::None:
        break;
    }
    return {{0, 0}, {0, 0}, {0, 0, 1, 0}, OldFirmware::NotConditioned, false};
}

// The row of a level from 1 to 6.
Row rowOf(const Preset& preset, int level)
{
    // Small-sensor tables replace levels 5 and 6 entirely; for example, KestoSmall level 5 gives
    // 7, 3, 3, 0.
    if (preset.smallSensor && level == 5)
        return {7, 3, 3, 0};
    if (preset.smallSensor && level == 6)
        return {8, 4, 3, 0};
    // Example: Kesto level 3 is odd, so it takes 4 and 2; its blur is 3 because the level is above
    // 2, and its strong switch is 0 because the level is below 5.
    const Pair pair = level % 2 ? preset.low : preset.high;
    const int bmode = level <= 2 ? 1 : 3;
    const int tcstrong = level >= 5 ? 1 : 0;
    return {pair.tdelayn, pair.tidlee, bmode, tcstrong};
}

} // namespace

class VTNShieldControllerPrivate : public VTNRangeControllerPrivate
{
public:
    VTNShieldControllerPrivate()
        : VTNRangeControllerPrivate(1, 6, -1)
    {
    }

    Row row{0, 0, 0, 0};
    // Stays true until a successful load reads "tblobrej".
    bool blobRejection = true;
    QString foilSize;
};

VTNShieldController::VTNShieldController(QObject* parent)
    : VTNRangeController(*new VTNShieldControllerPrivate, parent)
{
    setMode(VTNDevice::Hid);
}

VTNShieldController::~VTNShieldController() = default;

VTNShieldControllerPrivate* VTNShieldController::d()
{
    return static_cast<VTNShieldControllerPrivate*>(d_ptr.get());
}

const VTNShieldControllerPrivate* VTNShieldController::d() const
{
    return static_cast<const VTNShieldControllerPrivate*>(d_ptr.get());
}

bool VTNShieldController::isEnabled() const
{
    return false;
}

void VTNShieldController::setEnabled(bool)
{
}

VTNShieldController::Table VTNShieldController::table() const
{
    const VTNDevice* bound = device();
    switch (VTNProductRules::productNumber(bound)) {
    case 2:
    case 14:
        return VTNProductRules::isFoilSmall(bound, d()->foilSize) ? Table::KestoSmall : Table::Kesto;
    case 4: {
        const QChar revision = VTNProductRules::serialRevision(bound);
        if (revision == QLatin1Char('3'))
            return Table::KestoLumo3;
        if (revision == QLatin1Char('2'))
            return Table::KestoLumo2;
        return Table::KestoLumo;
    }
    case 6:
        return Table::Palvo42;
    case 8:
        return Table::Palvo55;
    case 12:
        return Table::Twintap;
    default:
        return Table::None;
    }
}

int VTNShieldController::getProductShield() const
{
    const Table t = table();
    if (t == Table::None)
        return 0;
    const Preset preset = presetOf(t, d()->blobRejection);
    // On firmware up to 1.004, every table except those marked NotConditioned reports 0, whatever
    // the settings are.
    if (preset.oldFirmware != OldFirmware::NotConditioned && !VTNProductRules::hasNewShieldFirmware(device()))
        return 0;
    for (int level = 1; level <= 6; ++level) {
        if (rowOf(preset, level) == d()->row)
            return level;
    }
    // Levels are tried from 1 upward, so a row shared by two levels reports the lower one; the off
    // row is checked only after all six.
    return preset.off == d()->row ? 0 : -1;
}

void VTNShieldController::setProductShield(int level)
{
    const Table t = table();
    if (t == Table::None || level == -1)
        return;
    Row& row = d()->row;
    const Preset preset = presetOf(t, d()->blobRejection);
    if (preset.oldFirmware != OldFirmware::NotConditioned && !VTNProductRules::hasNewShieldFirmware(device())) {
        if (preset.oldFirmware == OldFirmware::Unchanged)
            return;
        // On old firmware a Kesto-like table only switches on or off: every level above 0 writes
        // the same three fields, and the idle hold stays as it was.
        if (level > 0) {
            row.bmode = 3;
            row.tcstrong = 1;
            row.tdelayn = 2;
        } else {
            row.bmode = 1;
            row.tcstrong = 0;
            if (!d()->blobRejection)
                row.tdelayn = 0;
        }
        return;
    }
    if (level >= 1 && level <= 6)
        row = rowOf(preset, level);
    else if (level == 0 || t == Table::Kesto)
        row = preset.off;
}

bool VTNShieldController::readFoilAndBlob(VTNDeviceClient& client)
{
    if (!client.read(kFoil))
        return false;
    const QString foil = client.answer();
    if (!client.read(kBlob))
        return false;
    // Both answers are stored only after both reads succeed, so a failed second read keeps the
    // previous foil size.
    d()->foilSize = foil;
    d()->blobRejection = client.answer().startsWith(QLatin1Char('1'));
    return true;
}

bool VTNShieldController::load(VTNDeviceClient& client)
{
    Row row{0, 0, 0, 0};
    // All six settings must be supported and read before the stored row changes; any failure
    // leaves the old row and value in place.
    if (!client.supports({kStrong, kBlur, kIdle, kDelay, kFoil, kBlob}) || !client.get(kStrong, row.tcstrong)
        || !client.get(kBlur, row.bmode) || !client.get(kIdle, row.tidlee) || !client.get(kDelay, row.tdelayn)
        || !readFoilAndBlob(client))
        return false;
    d()->row = row;
    updateValue(getProductShield());
    return true;
}

void VTNShieldController::reset()
{
    updateValue(0);
}

void VTNShieldController::setValue(int value)
{
    // Nothing to encode the level in: writing the settings back unchanged
    // would only cost a flash save.
    if (table() == Table::None)
        return;
    setProductShield(value);
    VTNDeviceClient client(this, 1, true);
    Row& row = d()->row;
    // Each field is written and then read back into the row, so the level worked out below
    // reflects what the device kept. The first failure stops the chain without updating the value.
    if (!client.set(kStrong, row.tcstrong) || !client.get(kStrong, row.tcstrong) || !client.set(kBlur, row.bmode)
        || !client.get(kBlur, row.bmode) || !client.set(kIdle, row.tidlee) || !client.get(kIdle, row.tidlee)
        || !client.set(kDelay, row.tdelayn) || !client.get(kDelay, row.tdelayn) || !readFoilAndBlob(client))
        return;
    updateValue(getProductShield());
}

void VTNShieldController::increase()
{
    // Starting from -1, this steps to 0.
    if (d()->value < d()->maximum)
        setValue(d()->value + 1);
}

void VTNShieldController::decrease()
{
    // There is no lower bound: from 0 this asks for -1, which changes nothing, and from -1 it asks
    // for -2.
    setValue(d()->value - 1);
}
