// vehicle models
enum eVehicle
{
    VEHICLE_LANDSTALKER = 400,
    VEHICLE_BRAVURA, /* next */
    VEHICLE_BUFFALO = 0x192,
};

enum eWeather { SUNNY, RAINY = 7, };
