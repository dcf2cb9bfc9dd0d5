// The group commands: new, edit, delete, and assigning ports of the open
// stack to a group. Every command that changes which ports a configured group
// holds ends with the one release rule (ReleasePorts), a model change and a
// save of the site.
#include "app/FormMain.h"

#include "engine/Text.h"
#include "ui/Dialogs.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>

namespace sylvenet {

// On the Ports tab, the group of the selected port comes first. Otherwise, or when that port is in
// no group, the group grid's current row is used. With neither, the call throws.
TSiteGroup* TFormMain::SelectedGroup() {
    RequireSiteStack();
    TSiteGroup* result = nullptr;
    if (Tabs->currentWidget() == TabPorts) {
        const int32_t index = GridRowToRowIndex(SelectedGridRow());
        if (index >= 0 && static_cast<size_t>(index) < FRows.size())
            result = GroupOfPort(FRows[static_cast<size_t>(index)].Port);
    }
    if (result == nullptr) {
        const QModelIndex current = GroupGrid->currentIndex();
        // FGroupRowIds maps the group grid's rows to group ids. An id that GroupById no longer
        // finds leads to the same error as no selection.
        if (current.isValid() && static_cast<size_t>(current.row()) < FGroupRowIds.size())
            result = FSite->GroupById(FGroupRowIds[static_cast<size_t>(current.row())]);
    }
    if (result == nullptr) throw EConfigError("Bitte zuerst eine Gruppe im Reiter \"Gruppen\" markieren.");
    return result;
}

void TFormMain::GroupGridDblClick() { EditSelectedGroup(); }

// A new group is the edit dialog run with no group, which creates one on OK.
void TFormMain::NewGroup() { EditGroup(nullptr); }

void TFormMain::EditSelectedGroup() {
    CheckNotBusy();
    EditGroup(SelectedGroup());
}

// Wanted VLANs not marked for deletion are collected first, then the VLANs read from every stack
// of the site.
TVlanItems TFormMain::GroupVlanItems(const TSiteGroup* G) {
    TVlanNameMap names;
    for (const auto& [vid, plan] : FVlans)
        if (!plan.Delete) AddVlanName(names, vid, plan.Name);
    if (FSite)
        for (const auto& stack : FSite->Stacks)
            if (const TSwitchState* state = StateOfStack(*stack))
                for (const auto& [vid, info] : state->Vlans)
                    AddVlanName(names, vid, info.Name);
    // A VLAN the open stack is to delete is no choice: a group on it would
    // fail at the preview. The group's own VLANs stay, see below.
    for (const auto& [vid, plan] : FVlans)
        if (plan.Delete && (G == nullptr || (G->Untagged != vid && !IntArrayContains(G->Tagged, vid))))
            names.erase(vid);
    // The group's own VLANs are always offered, so that OK can never drop
    // them without the user seeing it.
    if (G != nullptr) {
        AddVlanName(names, G->Untagged, "");
        for (int32_t vid : G->Tagged)
            AddVlanName(names, vid, "");
    }
    TVlanItems items;
    // The name map is keyed by VLAN id, so the dialog lists the VLANs in ascending order.
    for (const auto& [vid, name] : names)
        items.push_back({vid, name});
    return items;
}

void TFormMain::EditGroup(TSiteGroup* G) {
    CheckNotBusy();
    RequireSiteStack();
    // The dialog speaks of stacks by index into this list and stackNames. current is the open
    // stack's index, or 0 when none matches.
    std::vector<TSiteStack*> stacks;
    std::vector<std::string> stackNames;
    int current = 0;
    for (const auto& stack : FSite->Stacks) {
        if (stack.get() == FStack) current = static_cast<int>(stacks.size());
        stacks.push_back(stack.get());
        stackNames.push_back(stack->DisplayName());
    }
    // The names of all other groups. The edited group's own name is left out, so keeping it does
    // not count as taken.
    std::vector<std::string> used;
    for (const auto& g : FSite->Groups)
        if (g.get() != G) used.push_back(g->Name);

    TGroupEdit edit;
    if (G != nullptr) {
        edit.Name = G->Name;
        edit.Notes = G->Notes;
        edit.Untagged = G->Untagged;
        edit.Tagged = G->Tagged;
        // A member whose stack is no longer in the site is not put into the dialog. On OK it
        // counts as not kept and is taken out of the group.
        for (const TGroupMember& m : G->Members) {
            auto it = std::find_if(stacks.begin(), stacks.end(),
                                   [&](const TSiteStack* s) { return s->Id == m.StackId; });
            if (it != stacks.end()) edit.Members.push_back({static_cast<int32_t>(it - stacks.begin()), m.Port});
        }
    }

    // The group is named by id across the dialog, never held as a pointer.
    const std::string groupId = G != nullptr ? G->Id : std::string();
    // The describer copies the stack pointers and the id and reads each stack's state at the time
    // of the call. This lets it show what the port is now, and mark a port missing on the switch
    // or held by another group.
    TDescribePort describe = [this, stacks, groupId](int32_t index, TPortKey port) -> std::string {
        if (index < 0 || static_cast<size_t>(index) >= stacks.size()) return {};
        const TSiteStack& stack = *stacks[static_cast<size_t>(index)];
        std::string text;
        if (const TSwitchState* state = StateOfStack(stack)) {
            const std::string name = state->PortName(port);
            if (!name.empty()) text = "„" + name + "“  ";
            text += "Ist: untagged " + std::to_string(state->UntaggedOf(port));
            const TVlanIds tagged = state->TaggedOf(port);
            if (!tagged.empty()) text += ", tagged " + VlanListText(tagged);
            if (!PortKnown(state, port)) text += "  – Port auf dem Switch nicht vorhanden!";
        } else {
            text = "(Konfiguration noch nicht gelesen)";
        }
        if (const TSiteGroup* other = FSite->GroupOf(stack.Id, port); other != nullptr && other->Id != groupId)
            text += "  – bisher Gruppe „" + other->Name + "“";
        return text;
    };

    // On Cancel nothing has changed yet. Even a new group is created only after OK.
    if (!ExecuteGroupDialog(this, G != nullptr ? "Portgruppe bearbeiten" : "Neue Portgruppe", GroupVlanItems(G),
                            stackNames, current, used, describe, edit))
        return;

    // The ports in configured groups before any change, so that ReleasePorts can find the ports
    // that left them.
    const TKeySet before = PortsInConfiguredGroups();
    TSiteGroup* target = G;
    if (target != nullptr)
        target->Name = edit.Name;
    else
        target = FSite->AddGroup(edit.Name);
    target->Notes = edit.Notes;

    // The loop runs over a copy of the members, since it calls SetPortGroup on the same group. A
    // member that is no longer in the dialog's list leaves the group.
    const std::vector<TGroupMember> oldMembers = target->Members;
    for (const TGroupMember& m : oldMembers) {
        const bool kept = std::any_of(edit.Members.begin(), edit.Members.end(), [&](const TGroupMemberItem& item) {
            return item.Stack >= 0 && static_cast<size_t>(item.Stack) < stacks.size() &&
                   stacks[static_cast<size_t>(item.Stack)]->Id == m.StackId && item.Port == m.Port;
        });
        if (!kept) FSite->SetPortGroup(m.StackId, m.Port, nullptr);
    }
    // The group's VLANs are set before the members from the dialog are added.
    FSite->SetGroupVlans(target, edit.Untagged, edit.Tagged);
    for (const TGroupMemberItem& item : edit.Members) {
        if (item.Stack < 0 || static_cast<size_t>(item.Stack) >= stacks.size()) continue;
        TSiteStack& stack = *stacks[static_cast<size_t>(item.Stack)];
        // A port that PortKnown refuses for its stack is logged and left out. It is not kept as a
        // member.
        if (PortKnown(StateOfStack(stack), item.Port))
            FSite->SetPortGroup(stack.Id, item.Port, target);
        else
            Log(Format("Port %s gibt es auf Stack \"%s\" nicht – nicht in die Gruppe übernommen.",
                       PortToStr(item.Port).c_str(), stack.DisplayName().c_str()));
    }

    // The order matters: memberships first, then the release against the earlier set, then the
    // model change and finally the site save.
    ReleasePorts(before);
    ModelChanged();
    SaveSite();
    Log(Format("Gruppe „%s“ %s: %s, %d Port(s).", target->Name.c_str(), G != nullptr ? "geändert" : "angelegt",
               target->VlanText().c_str(), static_cast<int>(target->Members.size())));
    if (target->Configured() && !target->Members.empty())
        Log("Übertragen auf die Switche: Reiter \"Gruppen\" → \"Vorschau – alle Stacks\", dann \"Anwenden – alle "
            "Stacks\".");
    // After the change, the edited or new group's row is selected in the group grid, found by the
    // group's id.
    for (size_t r = 0; r < FGroupRowIds.size(); ++r)
        if (FGroupRowIds[r] == target->Id) SelectGroupRow(static_cast<int>(r));
}

void TFormMain::DeleteGroup() {
    CheckNotBusy();
    TSiteGroup* G = SelectedGroup();
    if (!FServices.Dialogs->Confirm(
            this, Format("Gruppe „%s“ löschen?\n\n%d Port(s) werden danach wieder einzeln verwaltet. Ihre VLANs auf "
                         "den Switches bleiben unverändert.",
                         G->Name.c_str(), static_cast<int>(G->Members.size()))))
        return;
    // The set and the name are both taken before the group is erased. After the erase, G no longer
    // points to a group.
    const TKeySet before = PortsInConfiguredGroups();
    const std::string name = G->Name;
    // The group is removed by identity; its ports are then released by ReleasePorts.
    std::erase_if(FSite->Groups, [G](const auto& g) { return g.get() == G; });
    ReleasePorts(before);
    ModelChanged();
    SaveSite();
    Log(Format("Gruppe „%s“ gelöscht.", name.c_str()));
}

void TFormMain::DoAssignGroup() {
    CheckNotBusy();
    RequireState();
    RequireSiteStack();
    // captions[i] describes groups[i], and the dialog's chosen index refers to both.
    const std::vector<TSiteGroup*> groups = SortedGroups();
    std::vector<std::string> captions;
    for (const TSiteGroup* g : groups)
        captions.push_back(g->Name + "   (" + g->VlanText() + ", " + std::to_string(g->Members.size()) + " Ports)");

    std::string spec;
    int current = -1;
    // With a port selected, the dialog starts with that port and its current group preselected.
    // Otherwise it starts with the text of the bulk port field.
    const int32_t index = GridRowToRowIndex(SelectedGridRow());
    if (index >= 0 && static_cast<size_t>(index) < FRows.size()) {
        const TPortKey port = FRows[static_cast<size_t>(index)].Port;
        spec = PortToStr(port);
        if (const TSiteGroup* g = GroupOfPort(port)) {
            auto it = std::find(groups.begin(), groups.end(), g);
            if (it != groups.end()) current = static_cast<int>(it - groups.begin());
        }
    } else {
        spec = Trim(edBulkPorts->text().toStdString());
    }

    int chosen = -1;
    std::string newName;
    if (!ExecuteAssignDialog(this, captions, current, spec, chosen, newName)) return;

    // Parsed before anything changes, so a typing error leaves no new, empty
    // group behind.
    const TPortKeys ports = ParsePortList(spec);
    // A new name wins over a chosen group. With neither, target stays null and the listed ports
    // leave their groups.
    TSiteGroup* target = nullptr;
    if (!newName.empty())
        target = FSite->AddGroup(newName);
    else if (chosen >= 0 && static_cast<size_t>(chosen) < groups.size())
        target = groups[static_cast<size_t>(chosen)];

    const TKeySet before = PortsInConfiguredGroups();
    int moved = 0, missing = 0;
    for (TPortKey port : ports) {
        // A port this stack does not have is counted and skipped, not assigned.
        if (!PortKnown(FState.get(), port)) {
            ++missing;
            continue;
        }
        // A port already in the target group is skipped and not counted as moved.
        if (GroupOfPort(port) == target) continue;
        FSite->SetPortGroup(FStack->Id, port, target);
        if (target != nullptr) RowIndexOf(port);
        ++moved;
    }
    ReleasePorts(before);
    ModelChanged();
    SaveSite();
    if (target != nullptr)
        Log(Format("%d Port(s) der Gruppe „%s“ zugeordnet (%s).", moved, target->Name.c_str(),
                   target->VlanText().c_str()));
    else
        Log(Format("%d Port(s) aus ihrer Gruppe genommen – sie werden wieder einzeln verwaltet.", moved));
    if (missing > 0) Log(Format("%d Port(s) gibt es auf diesem Stack nicht – übersprungen.", missing));
    // A group created here has only its name, so its edit dialog opens straight away.
    if (!newName.empty()) EditGroup(target);
}

} // namespace sylvenet
