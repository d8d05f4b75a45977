// --add-to-menu's desktop entry: the Exec line quoted as desktops read it,
// for any folder name, and the entry pointed at this copy.
#include "menu_command.h"

#include <gtest/gtest.h>

using velmo::cli::execValue;
using velmo::cli::pointedAt;

TEST(MenuEntry, ExecQuotesWhatDesktopsReserve) {
    const struct {
        std::string program, exec;
    } cases[] = {
        {"/opt/velmo/velmo-ui-installer", "/opt/velmo/velmo-ui-installer"},
        {"/home/ü/Meine Spiele/velmo-ui-installer", "\"/home/ü/Meine Spiele/velmo-ui-installer\""},
        // Inside the quotes " ` $ \ take a backslash; then the value's own escaping doubles each backslash.
        {"/g/a\"b`c$d\\e/p", "\"/g/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e/p\""},
        {"/g/100%/p", "/g/100%%/p"},  // a percent sign is not a field code
        {"/g/50% off/p", "\"/g/50%% off/p\""},
        {"/g/it's/p", "\"/g/it's/p\""},
        {"/g/(x)/p", "\"/g/(x)/p\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(execValue(c.program), c.exec) << c.program;
}

TEST(MenuEntry, PointedAtThisCopyAndMarkedAsOurs) {
    const std::string shipped =
        "[Desktop Entry]\nType=Application\nName=Velmo UI Installer\nName[de]=Velmo-UI-Installer\n"
        "Exec=velmo-ui-installer\nTryExec=old\nIcon=io.gitlab.velmo.VelmoUIInstaller\n"
        "[Desktop Action other]\nExec=kept --as-is\n";
    const std::string want =
        "[Desktop Entry]\nExec=\"/home/p/My Games/velmo-ui-installer\"\nTryExec=/home/p/My Games/velmo-ui-installer\n"
        "X-VelmoUI-AddedToMenu=true\nType=Application\nName=Velmo UI Installer\nName[de]=Velmo-UI-Installer\n"
        "Icon=io.gitlab.velmo.VelmoUIInstaller\n[Desktop Action other]\nExec=kept --as-is\n";
    const std::string once = pointedAt(shipped, "/home/p/My Games/velmo-ui-installer");
    EXPECT_EQ(once, want);
    // Run again from a new place: one Exec, one mark, the new path.
    const std::string moved = pointedAt(once, "/mnt/usb/velmo-ui-installer");
    EXPECT_EQ(moved, "[Desktop Entry]\nExec=/mnt/usb/velmo-ui-installer\nTryExec=/mnt/usb/velmo-ui-installer\n"
                     "X-VelmoUI-AddedToMenu=true\nType=Application\nName=Velmo UI Installer\n"
                     "Name[de]=Velmo-UI-Installer\nIcon=io.gitlab.velmo.VelmoUIInstaller\n"
                     "[Desktop Action other]\nExec=kept --as-is\n");
}
