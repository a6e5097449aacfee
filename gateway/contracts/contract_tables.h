#pragma once
// The table files, one per contract group, and the type groups they share.
#include "gateway/contracts/type_table_builder.h"

namespace corvano::contracts {

// Short forms of the field flags, for the tables.
inline constexpr unsigned kOpt = kOptional;
inline constexpr unsigned kRep = kRepeated;
inline constexpr unsigned kNil = kNillable;

// shared_types.cpp
// LoginType, ErrorType, RecordMessaggiType, ListaMessaggiType, FileType.
void AddInfowsCommonTypes(TypeTableBuilder& b);
// Persons, places and owners. The vehicle form of DatiResidenzaType and
// PersonaGiuridicaType (vehicle contracts) or their short form (person,
// company, licence and insurance contracts).
enum class PartyForm { Vehicle, Short };
void AddPartyTypes(TypeTableBuilder& b, PartyForm form);

void RegisterVehicleContracts(TypeTableBuilder& b);         // vehicle_contracts.cpp
void RegisterPersonContracts(TypeTableBuilder& b);          // person_contracts.cpp
void RegisterInsuranceContracts(TypeTableBuilder& b);       // insurance_contracts.cpp
void RegisterForeignVehicleContract(TypeTableBuilder& b);   // foreign_vehicle_contract.cpp
void RegisterPasswordContract(TypeTableBuilder& b);         // password_contract.cpp

}  // namespace corvano::contracts
