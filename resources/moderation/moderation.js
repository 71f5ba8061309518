// Moderation: everyone hears who joins and who leaves, and the operator (the server
// console or the remote console) has the commands players, kick, ban and unban.

// Why a client left, in words, from the reason OnPlayerQuit gives.
const QUIT_REASONS = new Map([
    [DISCONNECT_TIMEOUT, "timed out"],
    [DISCONNECT_GRACEFUL, "left"],
    [DISCONNECT_KICKED, "kicked"],
    [DISCONNECT_BANNED, "banned"],
    [DISCONNECT_CRASH, "crashed"],
]);

addEventHandler("OnPlayerJoined", (event, client) => {
    message(`${client.name} joined the server`, COLOUR_YELLOW);
    console.log(`JOIN: ${client.name} (${client.ip}) joined as client ${client.index}`);
});

addEventHandler("OnPlayerQuit", (event, client, reason) => {
    const why = QUIT_REASONS.get(reason) || "disconnected";
    message(`${client.name} left the server (${why})`, COLOUR_YELLOW);
    console.log(`QUIT: ${client.name} left the server (${why})`);
});

// A command handler is given the client that typed the command: a player, the console's
// client (client.console), or null when the remote console or commandline.txt ran it.
// What the handler logs goes back to the operator who ran it, console or remote console.
function addOperatorCommand(name, usage, handler) {
    addCommandHandler(name, (command, parameters, client) => {
        if (client !== null && !client.console) {
            messageClient(`Only the server console may use /${command}.`, client, COLOUR_RED);
            return;
        }
        const words = parameters.split(" ").filter(word => word !== "");
        if (!handler(words)) {
            console.log(`Usage: ${usage}`);
        }
    });
}

// The joined client an index or a name (or the start of one, in any case) stands for;
// null, with the reason logged, when there is none or the name fits several.
function findClient(word) {
    const clients = getClients();
    if (/^\d+$/.test(word)) {
        const found = clients.find(client => client.index === Number(word));
        if (!found) {
            console.log(`No client has the index ${word}.`);
        }
        return found || null;
    }
    const wanted = word.toLowerCase();
    const exact = clients.find(client => client.name.toLowerCase() === wanted);
    if (exact) {
        return exact;
    }
    const matches = clients.filter(client => client.name.toLowerCase().startsWith(wanted));
    if (matches.length === 1) {
        return matches[0];
    }
    if (matches.length === 0) {
        console.log(`No client's name starts with '${word}'.`);
    } else {
        console.log(`'${word}' fits ${matches.map(client => client.name).join(", ")}: say which.`);
    }
    return null;
}

addOperatorCommand("players", "players", words => {
    if (words.length !== 0) {
        return false;
    }
    const clients = getClients();
    for (const client of clients) {
        console.log(`${client.index}  ${client.name}  ${client.ip}  ${client.ping} ms`);
    }
    console.log(`${clients.length} player(s) connected`);
    return true;
});

addOperatorCommand("kick", "kick INDEX|NAME [reason]", words => {
    if (words.length === 0) {
        return false;
    }
    const client = findClient(words[0]);
    if (client) {
        const reason = words.slice(1).join(" ") || "no reason given";
        message(`${client.name} was kicked: ${reason}`, COLOUR_ORANGE);
        console.log(`KICK: ${client.name} (${client.ip}): ${reason}`);
        client.disconnect(DISCONNECT_KICKED);
    }
    return true;
});

addOperatorCommand("ban", "ban INDEX|NAME [minutes] [reason]", words => {
    if (words.length === 0) {
        return false;
    }
    // Without a number of minutes the ban lasts until unban or a restart of the server.
    let minutes = 0;
    let reasonAt = 1;
    if (/^\d+$/.test(words[1] || "")) {
        minutes = Number(words[1]);
        reasonAt = 2;
    }
    const client = findClient(words[0]);
    if (client) {
        const reason = words.slice(reasonAt).join(" ") || "no reason given";
        const length = minutes > 0 ? `for ${minutes} minute(s)` : "until further notice";
        server.banIP(client.ip, minutes * 60 * 1000);
        message(`${client.name} was banned ${length}: ${reason}`, COLOUR_ORANGE);
        console.log(`BAN: ${client.name} (${client.ip}) ${length}: ${reason}`);
        client.disconnect(DISCONNECT_BANNED);
    }
    return true;
});

addOperatorCommand("unban", "unban IP", words => {
    if (words.length !== 1) {
        return false;
    }
    if (server.unbanIP(words[0])) {
        console.log(`UNBAN: ${words[0]} may join again`);
    } else {
        console.log(`${words[0]} is not banned.`);
    }
    return true;
});
