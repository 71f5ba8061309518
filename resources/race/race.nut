// Checkpoint race. Players type /race (or /joinrace) to enter the next race and
// /leaverace to leave it. The first entrant opens a short join window, then a
// countdown (3, 2, 1, Go!) runs and each entrant drives through the route's
// checkpoints in turn; the race ends when everyone has finished or time is up.
// Entrants need a player: the free-roam resource spawns them.
//
// What a client script can draw (no client script ships with this demo):
//   network event "race.countdown" (seconds): 3, 2, 1, then 0 for "Go!"
//   network event "race.checkpoint" (index, x, y, z): the entrant's next checkpoint, from 1
//   network event "race.finish" (place, milliseconds)
//   client data "race.checkpoint" (checkpoints passed), "race.position" (current place),
//   "race.time" (finishing time in milliseconds), replicated to every client for a scoreboard
//
// Console variables in server.xml (<cvar name="race_joinseconds" value="10"/>):
//   race_joinseconds  seconds the first entrant waits for others (default 10)
//   race_timelimit    seconds a race may last after "Go!" (default 300)

const CHECKPOINT_RADIUS = 8.0;
const CHECK_EVERY_MS = 250;
const COUNTDOWN_FROM = 3;
local COLOUR = toColour(255, 200, 0);

// Each game's route: the checkpoints in order, the last one is the finish line.
// The start grid is the map file race.map, whose cars wait there for the entrants.
local routes = {
    [GAME_GTA_III] = [
        Vec3(935.0, -420.0, 14.9),
        Vec3(1000.0, -380.0, 14.9),
        Vec3(1030.0, -300.0, 14.9),
        Vec3(1120.0, -330.0, 14.9),
        Vec3(1150.0, -440.0, 14.9)
    ]
};

local function setting(name, fallback) {
    local value = server.getCVar(name);
    // Only a whole number of seconds counts; anything else keeps the default.
    return value != null && regexp(@"^\d+$").match(value) ? value.tointeger() : fallback;
}

local route = routes.rawin(server.game) ? routes[server.game] : null;
local joinSeconds = setting("race_joinseconds", 10);
local timeLimitSeconds = setting("race_timelimit", 300);

// The race in progress. An entrant is a table: client, next (index into the route),
// marker and blip of its next checkpoint, place once finished.
race <- {
    state = "idle", // "idle", "joining", "countdown" or "racing"
    entrants = [],
    grid = [], // the map's cars and where they stood: {vehicle, spot, heading}
    finished = 0,
    startTicks = 0, // sdl.ticks (the server's millisecond clock) at "Go!"
    count = 0,
    timers = []
};

function ordinal(n) {
    local suffixes = ["th", "st", "nd", "rd", "th", "th", "th", "th", "th", "th"];
    return n + ((n % 100 >= 11 && n % 100 <= 13) ? "th" : suffixes[n % 10]);
}

function findEntrant(client) {
    foreach (index, entrant in race.entrants) {
        if (entrant.client.index == client.index)
            return index;
    }
    return null;
}

function tellEntrants(text) {
    foreach (entrant in race.entrants)
        messageClient(text, entrant.client, COLOUR);
}

// Where the entrant is: its car's position while it drives one.
function positionOf(entrant) {
    local player = entrant.client.player;
    if (player == null)
        return null;
    return player.vehicle != null ? player.vehicle.position : player.position;
}

function removeCheckpoint(entrant) {
    if (entrant.marker != null)
        destroyElement(entrant.marker);
    if (entrant.blip != null)
        destroyElement(entrant.blip);
    entrant.marker = null;
    entrant.blip = null;
}

// A sphere and a radar blip on the entrant's next checkpoint, seen by that entrant only
// and from anywhere on the map (not only when near, as other elements are).
function showCheckpoint(entrant) {
    removeCheckpoint(entrant);
    local point = route[entrant.next];
    entrant.marker = gta.createSphere(point, CHECKPOINT_RADIUS);
    entrant.blip = gta.createBlip(0, point, 3, COLOUR);
    foreach (element in [entrant.marker, entrant.blip]) {
        element.netFlags.distanceStreaming = false;
        if (entrant.client.player != null)
            element.dimension = entrant.client.player.dimension;
        foreach (other in getClients()) {
            if (other.index != entrant.client.index)
                element.setExistsFor(other, false);
        }
    }
    triggerNetworkEvent("race.checkpoint", entrant.client, entrant.next + 1, point.x, point.y, point.z);
}

// Milliseconds since "Go!"; the mask keeps it right when the 32-bit clock wraps.
function raceMilliseconds() {
    return (sdl.ticks - race.startTicks) & 0xFFFFFFFF;
}

// Cars that were driven off the grid and left empty go back for the next race.
function resetGrid() {
    foreach (car in race.grid) {
        if (car.vehicle.getOccupants().len() > 0 || car.vehicle.position.distance(car.spot) < 5.0)
            continue;
        local model = car.vehicle.modelIndex;
        destroyElement(car.vehicle);
        car.vehicle = gta.createVehicle(model, car.spot);
        car.vehicle.heading = car.heading;
    }
}

function clearTimers() {
    foreach (timer in race.timers)
        clearTimeout(timer);
    race.timers = [];
}

function endRace(reason) {
    clearTimers();
    foreach (entrant in race.entrants) {
        removeCheckpoint(entrant);
        if (entrant.place == null && race.state == "racing")
            messageClient("Time is up: you did not finish.", entrant.client, COLOUR);
    }
    print("race: the race is over (" + reason + ")");
    if (race.state == "racing")
        message("The race is over.", COLOUR);
    race.entrants = [];
    race.state = "idle";
    resetGrid();
}

// Leaves the race (by command or by quitting); a race nobody is left in ends.
function leaveRace(client, why) {
    local index = findEntrant(client);
    if (index == null)
        return false;
    local entrant = race.entrants[index];
    removeCheckpoint(entrant);
    race.entrants.remove(index);
    print("race: " + client.name + " left the race (" + why + ")");
    if (race.entrants.len() == 0)
        endRace("no entrants left");
    else if (race.state == "racing" && race.finished == race.entrants.len())
        endRace("everyone finished");
    return true;
}

function finish(entrant) {
    removeCheckpoint(entrant);
    race.finished++;
    entrant.place = race.finished;
    local milliseconds = raceMilliseconds();
    local text = entrant.client.name + " finished " + ordinal(entrant.place) + " in " +
        format("%.2f", milliseconds / 1000.0) + " s";
    print("race: " + text);
    message(text, COLOUR);
    entrant.client.setData("race.position", entrant.place);
    entrant.client.setData("race.time", milliseconds);
    triggerNetworkEvent("race.finish", entrant.client, entrant.place, milliseconds);
    if (race.finished == race.entrants.len())
        endRace("everyone finished");
}

// Places for the scoreboard: finishers keep theirs, the others rank by checkpoints
// passed, then by how near they are to the next one. Only changes are sent.
function updatePlaces() {
    local running = race.entrants.filter(@(index, entrant) entrant.place == null);
    running.sort(function(a, b) {
        if (a.next != b.next)
            return b.next <=> a.next;
        return a.distance <=> b.distance;
    });
    foreach (rank, entrant in running) {
        local place = race.finished + rank + 1;
        if (entrant.client.getData("race.position") != place)
            entrant.client.setData("race.position", place);
    }
}

function checkProgress() {
    foreach (entrant in clone race.entrants) {
        local position = entrant.place == null ? positionOf(entrant) : null;
        if (position == null)
            continue;
        entrant.distance = position.distance(route[entrant.next]);
        if (entrant.distance > CHECKPOINT_RADIUS)
            continue;
        entrant.next++;
        entrant.client.setData("race.checkpoint", entrant.next);
        if (entrant.next == route.len()) {
            finish(entrant);
            if (race.state != "racing")
                return;
        } else {
            messageClient("Checkpoint " + entrant.next + "/" + route.len(), entrant.client, COLOUR);
            showCheckpoint(entrant);
        }
    }
    updatePlaces();
}

function startRace() {
    race.state = "racing";
    race.finished = 0;
    race.startTicks = sdl.ticks;
    print("race: go, " + race.entrants.len() + " entrant(s)");
    foreach (entrant in race.entrants) {
        entrant.client.setData("race.checkpoint", 0);
        showCheckpoint(entrant);
    }
    race.timers.append(setInterval(checkProgress, CHECK_EVERY_MS));
    race.timers.append(setTimeout(@() endRace("time limit"), timeLimitSeconds * 1000));
}

function announceCount() {
    local text = race.count > 0 ? race.count.tostring() : "Go!";
    foreach (entrant in race.entrants)
        triggerNetworkEvent("race.countdown", entrant.client, race.count);
    tellEntrants(text);
    if (race.count == 0) {
        clearTimers();
        startRace();
    }
    race.count--;
}

// Puts an entrant into its car on the start grid; a car that was driven away or is
// taken stays where it is, and the entrant just goes to its spot.
function placeOnGrid(entrant, slot) {
    local player = entrant.client.player;
    if (player == null || slot >= race.grid.len())
        return;
    local car = race.grid[slot];
    if (car.vehicle.position.distance(car.spot) < 5.0 && car.vehicle.getOccupant(0) == null)
        player.warpIntoVehicle(car.vehicle, 0);
    else
        player.position = car.spot;
}

function startCountdown() {
    clearTimers();
    race.state = "countdown";
    foreach (slot, entrant in race.entrants)
        placeOnGrid(entrant, slot);
    race.count = COUNTDOWN_FROM;
    announceCount();
    race.timers.append(setInterval(announceCount, 1000));
}

// Commands typed on the server's console come from the console client, which has no player.
function fromConsole(client) {
    if (client != null && !client.console)
        return false;
    print("race: the race is for players; type /race in the game");
    return true;
}

function joinRace(command, parameters, client) {
    if (fromConsole(client))
        return;
    if (route == null)
        return messageClient("There is no race on this game.", client, COLOUR);
    if (race.state == "countdown" || race.state == "racing")
        return messageClient("A race is under way: type /race again when it is over.", client, COLOUR);
    if (findEntrant(client) != null)
        return messageClient("You are already in the race.", client, COLOUR);
    if (client.player == null)
        return messageClient("Spawn first, then type /race.", client, COLOUR);

    race.entrants.append({client = client, next = 0, marker = null, blip = null, place = null, distance = 0.0});
    client.setData("race.checkpoint", 0);
    client.setData("race.position", race.entrants.len());
    client.removeData("race.time");
    print("race: " + client.name + " joined the race");
    message(client.name + " joined the race (" + race.entrants.len() + " in).", COLOUR);
    if (race.state == "idle") {
        race.state = "joining";
        message("A race starts in " + joinSeconds + " seconds: type /race to join.", COLOUR);
        race.timers.append(setTimeout(startCountdown, joinSeconds * 1000));
    }
}

addCommandHandler("race", joinRace);
addCommandHandler("joinrace", joinRace);
addCommandHandler("leaverace", function(command, parameters, client) {
    if (fromConsole(client))
        return;
    if (leaveRace(client, "left")) {
        foreach (key in ["race.checkpoint", "race.position", "race.time"])
            client.removeData(key);
        messageClient("You left the race.", client, COLOUR);
    } else
        messageClient("You are not in a race.", client, COLOUR);
});

addEventHandler("OnPlayerQuit", function(event, client, reason) {
    leaveRace(client, "quit");
});

// Someone who joins the server later must not see the entrants' checkpoints either.
addEventHandler("OnPlayerJoined", function(event, client) {
    foreach (entrant in race.entrants) {
        foreach (element in [entrant.marker, entrant.blip]) {
            if (element != null)
                element.setExistsFor(client, false);
        }
    }
});

if (route == null) {
    // The map's cars belong to GTA III; on another game they are taken away again.
    foreach (vehicle in getVehicles()) {
        if (vehicle.resource == thisResource)
            destroyElement(vehicle);
    }
    print("race: there is no route for this game; the race mode stays idle");
} else {
    foreach (vehicle in getVehicles()) {
        if (vehicle.resource == thisResource)
            race.grid.append({vehicle = vehicle, spot = vehicle.position, heading = vehicle.heading});
    }
    print("race: " + route.len() + " checkpoints, " + race.grid.len() + " cars on the grid; type /race to enter");
}
